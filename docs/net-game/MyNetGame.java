// A networked game: "./Pinwheel -server" serves; "./Pinwheel" joins the server of this machine,
// "./Pinwheel -host name" the server of another. "-port n" takes the game port n and the
// registration port n + 1 (else 47311 and 47312).
public class MyNetGame extends Game
{
    static final int KEY_ESCAPE = 0x01;

    boolean bServer = false;
    String sHost = null;
    int nPort = 47311;

    public void OnPreInitialize(String[] args)
    {
        for (int i = 0; i < args.length; ++i)
        {
            if (args[i].equals("-server"))
                bServer = true;
            else if (args[i].equals("-host") && i + 1 < args.length)
                sHost = args[++i];
            else if (args[i].equals("-port") && i + 1 < args.length)
                nPort = Integer.parseInt(args[++i]);
        }
        if (bServer)
            GoDedicatedServer();  // no window, no sound: it serves its level
    }

    public void OnInitialize()
    {
        if (bServer)
            LogLine("MyNetGame: serving on ports " + nPort + " and " + (nPort + 1) + ": "
                    + CreateServer("my game", nPort, nPort + 1, 0));
        else if (sHost == null)
            LogLine("MyNetGame: joining this machine's server: " + CreateClient(nPort, nPort + 1));
        else
            LogLine("MyNetGame: joining " + sHost + ": " + ConnectToServer(sHost, nPort, nPort + 1));
        // Made while a server or a client exists, the level is networked; on a client, making it
        // joins the server (it waits up to 20 seconds for one).
        MyArena arena = (MyArena) CreateObject("MyArena");
        arena.Build();
        arena.Activate();
        RegisterKeyRequest();
    }

    public void OnFrame()
    {
        // A dedicated server draws nothing, so its frames would follow each other without a
        // pause, on a whole core. 10 ms of sleep makes it about 100 frames a second.
        if (!bServer)
            return;
        try
        {
            Thread.sleep(10);
        }
        catch (InterruptedException e)
        {
        }
    }

    public void OnInputKey(int key, boolean pressed, char character)
    {
        if (key == KEY_ESCAPE && pressed)
            ExitGame();
    }
}
