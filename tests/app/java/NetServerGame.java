// The dedicated server of the two-process network test. Arguments: game port, comm port, and the
// port on this machine to which it says it is ready. It serves until the client has seen
// everything (and a little longer, so that the goodbye gets through), until the client has gone,
// or a minute at most.
public class NetServerGame extends Game
{
    int nGamePort;
    int nCommPort;
    int nReportPort;
    NetArena arena;
    long nStarted;
    int nAfterDone = 0;

    public void OnPreInitialize(String[] args)
    {
        GoDedicatedServer();
        nGamePort = Integer.parseInt(args[0]);
        nCommPort = Integer.parseInt(args[1]);
        nReportPort = Integer.parseInt(args[2]);
    }

    public void OnInitialize()
    {
        nStarted = System.currentTimeMillis();
        int created = CreateServer("test", nGamePort, nCommPort, 0);
        LogLine("server: CreateServer " + created + " IAmServer " + IAmServer());
        arena = (NetArena) CreateObject("NetArena");
        arena.Activate();
        FreeMessageNew(1);
        FreeMessagePackString("ready");
        FreeMessageSend(0, "127.0.0.1", nReportPort);
    }

    public void OnFrame()
    {
        try
        {
            Thread.sleep(5);
        }
        catch (InterruptedException e)
        {
        }
        if (arena.bClientDone && ++nAfterDone == 1)
            LogLine("server: client converged");
        if (arena.bClientLeft && !arena.bClientDone)
        {
            LogLine("server: the client has gone");
            ExitGame();
        }
        else if (nAfterDone >= 500 || System.currentTimeMillis() - nStarted > 60000)
        {
            if (nAfterDone < 500)
                LogLine("server: timed out");
            ExitGame();
        }
    }
}
