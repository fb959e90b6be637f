// The client of the level-change test. Arguments: the server's host, game port, comm port, and
// what it does once a level has the server's token:
//   "swap": changes levels while joined, three times, each time making the new level, activating
//     it and deleting the old one: from the game's OnFrame, from the old level's own OnFrame, and
//     from the game's OnFrame a frame after the old level was deactivated;
//   "restart": waits for the server to shut its links down; the old level's OnServerDown joins
//     again and changes levels, once keeping the client (ConnectToServer) and once making a new
//     one (CreateClient, then ConnectToServer);
//   "older": stays in its level until the server changes the token;
//   "half": its first level listens to its server's free messages; told "second half", it makes
//     its second level, which joins the server's second half and waits for its token (serial 9).
// It ends once the fourth (or third, or second) level has the token, or its level sees the token
// change, or after a minute.
public class SwapClientGame extends Game
{
    static SwapClientGame game;
    String sHost;
    int nGamePort;
    int nCommPort;
    boolean bRestart;
    boolean bOlder;
    boolean bHalf;
    SwapHall hall;
    SwapHall doomed = null;
    long nStarted;

    public void OnPreInitialize(String[] args)
    {
        game = this;
        GoDedicatedServer();
        sHost = args[0];
        nGamePort = Integer.parseInt(args[1]);
        nCommPort = Integer.parseInt(args[2]);
        bRestart = args[3].equals("restart");
        bOlder = args[3].equals("older");
        bHalf = args[3].equals("half");
    }

    public void OnInitialize()
    {
        nStarted = System.currentTimeMillis();
        LogLine("client: ConnectToServer " + ConnectToServer(sHost, nGamePort, nCommPort));
        NewHall(1);
        if (bHalf)
            hall.RegisterMessager();
    }

    // Made while a client exists, the level joins the server.
    SwapHall NewHall(int number)
    {
        SwapHall old = hall;
        hall = (SwapHall) CreateObject("SwapHall");
        hall.iNumber = number;
        hall.Activate();
        LogLine("client: hall " + number + " made, IAmClient " + IAmClient());
        return old;
    }

    void Done()
    {
        LogLine("client: done with " + GetObjectsOfClass("SwapToken").length + " token(s) and "
                + GetObjectsOfClass("SwapHall").length + " hall(s)");
        ExitGame();
    }

    // From the level's OnFrame.
    void HasToken(SwapHall ready)
    {
        if (bOlder)
            return;
        if (bHalf)
        {
            if (ready.iNumber == 2)
                Done();
            return;
        }
        if (bRestart)
        {
            if (ready.iNumber == 3)
                Done();
            return;
        }
        if (ready.iNumber == 2)
            NewHall(3).delete();  // the old level deletes itself in its own handler
        else if (ready.iNumber == 3)
        {
            doomed = NewHall(4);
            doomed.Deactivate();
        }
        else if (ready.iNumber == 4)
            Done();
    }

    // From a level's OnFreeMessage.
    void HeardFree(SwapHall in, int id, String text, String host, int port)
    {
        LogLine("client: hall " + in.iNumber + " heard " + id + " \"" + text + "\" from " + host + ":" + port);
        if (!bHalf || id != 2 || in != hall)
            return;
        // Made while joined, the new level joins the server's second half.
        in.UnregisterMessager();
        SwapHall first = NewHall(2);
        hall.iWantSerial = 9;
        first.delete();
    }

    void ServerDown(SwapHall down)
    {
        if (!bRestart || down != hall)
            return;
        if (down.iNumber == 2)
            LogLine("client: CreateClient " + CreateClient(nGamePort, nCommPort));
        LogLine("client: ConnectToServer " + ConnectToServer(sHost, nGamePort, nCommPort));
        NewHall(down.iNumber + 1).delete();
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
        if (doomed != null)
        {
            // Deactivated a frame ago, deleted now.
            doomed.delete();
            doomed = null;
        }
        if (!bRestart && !bOlder && !bHalf && hall.iNumber == 1 && hall.bHasToken)
            NewHall(2).delete();
        if (System.currentTimeMillis() - nStarted > 60000)
        {
            LogLine("client: timed out");
            ExitGame();
        }
    }
}
