// The dedicated server of the level-change test. Arguments: game port, comm port, the port on
// this machine to which it says it is ready, how many joins it serves, and what it does:
//   "swap": serves one level;
//   "restart": shuts its links down (ShutdownServer) each time a client but the last says it has
//     the token;
//   "older": makes two levels, the second of which its client joins; once the client says it has
//     the token, deletes the first and changes the token.
// It ends when the last join has left, or after a minute.
public class SwapServerGame extends Game
{
    static SwapServerGame game;
    int nJoins;
    boolean bRestart;
    boolean bOlder;
    boolean bDeleteOlder = false;
    SwapHall older = null;
    SwapHall hall;
    int nLastLeft = 0;
    int nGamePort;
    int nCommPort;
    int nReportPort;
    long nStarted;

    public void OnPreInitialize(String[] args)
    {
        game = this;
        GoDedicatedServer();
        nGamePort = Integer.parseInt(args[0]);
        nCommPort = Integer.parseInt(args[1]);
        nReportPort = Integer.parseInt(args[2]);
        nJoins = Integer.parseInt(args[3]);
        bRestart = args[4].equals("restart");
        bOlder = args[4].equals("older");
    }

    public void OnInitialize()
    {
        nStarted = System.currentTimeMillis();
        LogLine("server: CreateServer " + CreateServer("swap", nGamePort, nCommPort, 0));
        if (bOlder)
        {
            older = (SwapHall) CreateObject("SwapHall");
            older.Build();
            older.Activate();
        }
        hall = (SwapHall) CreateObject("SwapHall");
        hall.Build();
        hall.Activate();
        FreeMessageNew(1);
        FreeMessagePackString("ready");
        FreeMessageSend(0, "127.0.0.1", nReportPort);
    }

    void Joined(int id)
    {
        LogLine("server: join " + id);
    }

    void Left(int id)
    {
        LogLine("server: left " + id);
        nLastLeft = id;
    }

    void Heard(int id, int sender)
    {
        LogLine("server: client " + sender + " has the token");
        if (bRestart && sender < nJoins)
        {
            ShutdownServer();
            LogLine("server: links shut down");
        }
        bDeleteOlder = bOlder;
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
        if (bDeleteOlder && older != null)
        {
            older.delete();
            older = null;
            LogLine("server: the older hall deleted, IAmServer " + IAmServer());
            hall.token.iSerial = 8;
        }
        if (nLastLeft == nJoins)
            ExitGame();
        else if (System.currentTimeMillis() - nStarted > 60000)
        {
            LogLine("server: timed out");
            ExitGame();
        }
    }
}
