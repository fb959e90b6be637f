// The client of the network latency benchmark at 60 frames a second. Arguments: the server's
// host, game port and comm port. It ends when the server goes, or after a minute.
public class NetBeaconClientGame extends Game
{
    String sHost;
    int nGamePort;
    int nCommPort;
    NetBeaconArena arena;
    long nStarted;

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
        LogLine("client: ConnectToServer " + ConnectToServer(sHost, nGamePort, nCommPort));
        arena = (NetBeaconArena) CreateObject("NetBeaconArena");
        arena.Activate();
    }

    public void OnFrame()
    {
        NetBeaconArena.Pace();
        if (arena.bServerDown || System.currentTimeMillis() - nStarted > 60000)
            ExitGame();
    }
}
