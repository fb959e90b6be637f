// The client of the two-process network test. Arguments: the server's host, game port (the test's
// relay) and comm port. It ends when the server says goodbye or goes, or a few seconds after it
// has seen everything, or after a minute at most.
public class NetClientGame extends Game
{
    String sHost;
    int nGamePort;
    int nCommPort;
    NetArena arena;
    long nStarted;
    long nConverged = 0;

    public void OnPreInitialize(String[] args)
    {
        GoDedicatedServer();
        sHost = args[0];
        nGamePort = Integer.parseInt(args[1]);
        nCommPort = Integer.parseInt(args[2]);
    }

    public void OnInitialize()
    {
        nStarted = System.currentTimeMillis();
        LogLine("client: ConnectToServer " + ConnectToServer(sHost, nGamePort, nCommPort) + " IAmClient " + IAmClient());
        arena = (NetArena) CreateObject("NetArena");
        arena.Activate();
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
        long now = System.currentTimeMillis();
        if (arena.bConverged && nConverged == 0)
            nConverged = now;
        if (arena.bBye || (nConverged != 0 && now - nConverged > 8000) || now - nStarted > 60000)
        {
            LogLine("client: ends");
            ExitGame();
        }
    }
}
