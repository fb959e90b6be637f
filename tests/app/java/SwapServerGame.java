// The dedicated server of the level-change test. Arguments: game port, comm port, the port on
// this machine to which it says it is ready, how many joins it serves, and what it does:
//   "swap": serves one level;
//   "restart": shuts its links down (ShutdownServer) each time a client but the last says it has
//     the token;
//   "older": makes two levels, the second of which its client joins; once the client says it has
//     the token, deletes the first and changes the token;
//   "half": tells every peer it waits (a free message of kind 2, every frame until a client has
//     joined: nobody is there to hear it); once its client says it has the token of the first
//     level, makes the second-half level (with a token of serial 9), which takes the links from
//     then on, and tells its client so with a kind-2 free message sent from the first level; the
//     client follows and joins the second.
// It ends when the last join has left, or after a minute.
public class SwapServerGame extends Game
{
    static SwapServerGame game;
    int nJoins;
    boolean bRestart;
    boolean bOlder;
    boolean bHalf;
    boolean bDeleteOlder = false;
    boolean bAnyJoined = false;
    SwapHall second = null;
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
        bHalf = args[4].equals("half");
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
        hall.iNumber = 1;
        hall.Build();
        hall.Activate();
        FreeMessageNew(1);
        FreeMessagePackString("ready");
        FreeMessageSend(0, "127.0.0.1", nReportPort);
    }

    void Joined(int id, SwapHall in)
    {
        LogLine("server: join " + id);
        if (bHalf)
            LogLine("server: hall " + in.iNumber + " took join " + id);
        bAnyJoined = true;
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
        if (bHalf && second == null)
        {
            // The second half: its level takes the links from now on; the client, still in the
            // first, is told from the first.
            second = (SwapHall) CreateObject("SwapHall");
            second.iNumber = 2;
            second.Build();
            second.token.iSerial = 9;
            second.Activate();
            hall.FreeMessageNew(2);
            hall.FreeMessagePackString("second half");
            hall.FreeMessageSend(2, null, 0);
            LogLine("server: second half made, its clients told");
        }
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
        if (bHalf && !bAnyJoined)
        {
            FreeMessageNew(3);
            FreeMessagePackString("waiting");
            FreeMessageSend(2, null, 0);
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
