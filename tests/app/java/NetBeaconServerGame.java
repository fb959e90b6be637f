// The dedicated server of the network latency benchmark at 60 frames a second. Arguments: game
// port, comm port, and the port on this machine to which it says it is ready. It ends a second
// after its last stamp, or after a minute.
public class NetBeaconServerGame extends Game
{
    int nGamePort;
    int nCommPort;
    int nReportPort;
    NetBeaconArena arena;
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
        LogLine("server: CreateServer " + CreateServer("bench", nGamePort, nCommPort, 0));
        arena = (NetBeaconArena) CreateObject("NetBeaconArena");
        arena.Activate();
        FreeMessageNew(1);
        FreeMessagePackString("ready");
        FreeMessageSend(0, "127.0.0.1", nReportPort);
    }

    public void OnFrame()
    {
        NetBeaconArena.Pace();
        if ((arena.bDone && ++nAfterDone > 60) || System.currentTimeMillis() - nStarted > 60000)
            ExitGame();
    }
}
