import java.io.File;
import java.io.IOException;

// The demo game: it opens the console on its first page, writes a few lines there, shows its
// frame count on the page "Default display", and ends the run after a set number of frames. It
// opens with a menu of sprites (DemoMenu): "Start" loads the level, "Quit" ends the game. In the
// level the arrow keys move its camera (Up and Down along its view, Left and Right turn it), the
// key below Escape hides and shows the console, SysRq saves the frame as a screenshot.
//
// Started with the words "-avi" and a file name, it records its run into that AVI file, one frame
// a simulation step.
//
// Started with "-server", it is a dedicated server on the demo's ports: its level's carousel is
// replaced by one that is replicated, and it serves until its client has left. Started with
// "-client", it joins that server on this machine, puts its own carousel away and shows the
// server's. tools/demo.sh --net starts both.
//
// Started with the word "-shot", it asks the demo command for a picture before it ends: at the
// last frame it creates "shot.request" and goes on drawing the same frame until "shot.done"
// appears (or a second, longer count runs out). Such a run has no one at the keyboard or the
// mouse, so it plays the input of "data/DemoInput.rec" back instead: the console goes, the
// cursor moves onto "Start" (which lights up), a screenshot of the menu is taken and "Start" is
// clicked; in the level the camera moves forward and turns left, a screenshot is taken and the
// console comes back.
public class TestGame extends Game
{
    static final int nLastFrame = 360;
    static final int nShotWaitFrames = 100000;
    static final float fStepsPerSecond = 100.0f;
    static final float fSpeed = 2.0f;
    static final float fTurnDegrees = 1.5f;
    static final int nGamePort = 47311;
    static final int nCommPort = 47312;
    static final int nServerFrames = 12000;

    // Key codes of the engine's keyboard.
    static final int KEY_UP = 0xC8;
    static final int KEY_DOWN = 0xD0;
    static final int KEY_LEFT = 0xCB;
    static final int KEY_RIGHT = 0xCD;
    static final int KEY_SYSRQ = 0xB7;

    int nFrames = 0;
    // The level the game started, for its effects at the end.
    DemoLevel demoLevel;
    boolean bShot = false;
    String sRecording = null;
    boolean bShotRequested = false;
    boolean bServer = false;
    boolean bClient = false;
    Camera camera = null;
    DemoMenu menu = null;
    boolean bForward = false;
    boolean bBack = false;
    boolean bLeft = false;
    boolean bRight = false;

    public void OnPreInitialize(String[] args)
    {
        SetGameName("Pinwheel demo");
        StringBuilder words = new StringBuilder();
        for (int i = 0; i < args.length; ++i)
        {
            words.append(' ').append(args[i]);
            if (args[i].equals("-shot"))
                bShot = true;
            else if (args[i].equals("-avi") && i + 1 < args.length)
                sRecording = args[i + 1];
            else if (args[i].equals("-server"))
                bServer = true;
            else if (args[i].equals("-client"))
                bClient = true;
        }
        if (bServer)
            GoDedicatedServer();
        LogLine("TestGame: command line:" + words);
        // A client keeps its camera on the carousel the server sends it.
        if (bShot && !bClient)
            EnableInputPlaying("data/DemoInput.rec", fStepsPerSecond);
        // "-avi file" records the run: one frame a step, at the steps' rate.
        if (sRecording != null)
            EnableRecordingAVI(sRecording, fStepsPerSecond);
    }

    public void OnInitialize()
    {
        LogLine("TestGame: " + Text.Get("&HELLO&!"));
        LogLine("TestGame: benchmark cpu " + GetCPUTime() + " ms, memory " + GetMemTime() + " ms, video "
                + GetVideoTime() + " ms");
        LogLine("TestGame: screen " + GetScreenWidth() + " x " + GetScreenHeight() + ", mouse sensitivity "
                + GetControllerMouseSensitivity());
        LogLine("TestGame: the console key (below Escape) hides and shows this console");
        LogLine("TestGame: with the console hidden the arrow keys move the camera; SysRq takes a screenshot");
        RegisterKeyRequest();
        WatchConsoleValue("TestGame frames", nFrames);
        if (bServer)
        {
            LogLine("TestGame: server on ports " + nGamePort + " and " + nCommPort + ": "
                    + CreateServer("demo", nGamePort, nCommPort, 0));
        }
        if (bClient)
            LogLine("TestGame: client of this machine's server: " + CreateClient(nGamePort, nCommPort));
        // A server and its client go straight to the level; otherwise the menu leads to it.
        if (bServer || bClient)
            StartLevel();
        else
            ShowMenu();
        if (sRecording != null)
        {
            StartAVIRecording();
            LogLine("TestGame: recording the run into " + sRecording);
        }
        // Shown last: the levels add pages of their own and make them current.
        ShowConsolePage("Console");
    }

    // The menu is a level of sprites; without it the demo goes straight to its level.
    void ShowMenu()
    {
        GameObject made = CreateObject("DemoMenu");
        if (!(made instanceof DemoMenu))
        {
            LogLine("TestGame: the menu was not made");
            StartLevel();
            return;
        }
        menu = (DemoMenu) made;
        menu.Build(this);
        menu.Activate();
        LogLine("TestGame: the menu is up; click \"Start\"");
    }

    // A menu button was clicked.
    public void OnMenuChoice(String choice)
    {
        if (choice.equals("quit"))
        {
            ExitGame();
            return;
        }
        if (menu != null)
        {
            menu.Deactivate();
            menu = null;
            StartLevel();
            // The level made pages of its own current: the console keeps its first page, and
            // stays out of the way of the arrow keys until it is asked for.
            ShowConsolePage("Console");
            ShowConsolePage(null);
        }
    }

    // The demo level: its file brings a ground, a turning carousel whose seats ride it and two
    // rooms joined by a portal; the game adds two cameras, each with its view, and activates it so
    // that it is updated and drawn.
    void StartLevel()
    {
        Module module = LoadModule("data/Levels/Demo.lvl");
        if (!(module instanceof DemoLevel))
        {
            LogLine("TestGame: the demo level did not load");
            return;
        }
        DemoLevel level = (DemoLevel) module;
        if (bServer)
        {
            ServeCarousel(level);
            return;
        }
        if (bClient)
        {
            // The carousel comes from the server; the seats stay to ride it.
            GameObject own = level.GetObjectByName("carousel");
            if (own != null)
                own.delete();
        }
        Camera main = (Camera) level.CreateObject("Camera");
        camera = main;
        Camera inset = (Camera) level.CreateObject("Camera");
        // Looking from above the near side of the ground at the carousel and the rooms (a camera
        // looks along the opposite of its forward vector).
        main.FromForwardUpPos(new Vector(60.0f, 420.0f, -1100.0f), new Vector(0.0f, 1.0f, 0.0f),
            new Vector(-80.0f, 480.0f, -700.0f));
        SayWhereTheCameraIs("starts");
        level.SetBackgroundColor(0.1f, 0.16f, 0.28f);
        level.AddViews(main, inset);
        level.ShowHelpLine();
        level.AddLandscapeView((Camera) level.CreateObject("Camera"));
        level.ShowMovie();
        level.Activate();
        level.StartOpeningFlight();
        level.StartEffects();
        demoLevel = level;

        ControlObject seat = (ControlObject) level.GetObjectByName("seat 1");
        if (seat != null)
        {
            Vector at = seat.GetPosition();
            LogLine("TestGame: \"seat 1\" rides the carousel at (" + at.fX + ", " + at.fY + ", " + at.fZ + ")");
            // The carousel hums from a seat, so the hum goes round with it: full within
            // 300 units, fading out to 3000.
            int hum = seat.AttachSound("carousel.wav", 300.0f, 3000.0f);
            LogLine("TestGame: the carousel " + (hum != 0 ? "hums" : "is silent (no sound output)"));
        }
        PlayMusic("data/sounds/music.wav");
    }

    // The server's carousel stands where the level's own stood, and replicates.
    void ServeCarousel(DemoLevel level)
    {
        MeshObject own = (MeshObject) level.GetObjectByName("carousel");
        DemoNetCarousel carousel = (DemoNetCarousel) level.CreateObjectNoInit("DemoNetCarousel");
        if (own != null)
        {
            carousel.SetPosition(own.GetPosition());
            own.delete();
        }
        carousel.InitObject();
        level.Activate();
        try
        {
            new File("server.ready").createNewFile();
        }
        catch (IOException e)
        {
        }
    }

    // The keys nobody else took: the console has them while it is shown.
    public void OnInputKey(int key, boolean pressed, char character)
    {
        if (key == KEY_UP)
            bForward = pressed;
        else if (key == KEY_DOWN)
            bBack = pressed;
        else if (key == KEY_LEFT)
            bLeft = pressed;
        else if (key == KEY_RIGHT)
            bRight = pressed;
        else if (key == KEY_SYSRQ && pressed)
            LogLine("TestGame: SysRq: this frame goes to a screenshot");
        if (!pressed && camera != null && (key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT))
            SayWhereTheCameraIs("stopped");
    }

    // "facing" gives the camera's forward vector, the opposite of where it looks.
    void SayWhereTheCameraIs(String what)
    {
        Vector at = camera.GetPosition();
        Vector forward = camera.GetForwardVector();
        LogLine("TestGame: the camera " + what + " at (" + at.fX + ", " + at.fY + ", " + at.fZ + "), facing ("
                + forward.fX + ", " + forward.fY + ", " + forward.fZ + ")");
    }

    void MoveCamera()
    {
        if (camera == null)
            return;
        if (bForward || bBack)
        {
            // A camera looks along the opposite of its forward vector: Up goes against it.
            Vector at = camera.GetPosition();
            Vector forward = camera.GetForwardVector();
            float step = bForward ? -fSpeed : fSpeed;
            camera.SetPosition(new Vector(at.fX + forward.fX * step, at.fY + forward.fY * step,
                                          at.fZ + forward.fZ * step));
        }
        // Turning about the world's up axis; a positive angle turns the view towards its left.
        if (bLeft)
            camera.Rotate(fTurnDegrees, 0.0f, 1.0f, 0.0f);
        if (bRight)
            camera.Rotate(-fTurnDegrees, 0.0f, 1.0f, 0.0f);
    }

    public void OnFrame()
    {
        if (bServer)
        {
            ServerFrame();
            return;
        }
        ++nFrames;
        MoveCamera();
        if (demoLevel != null)
            demoLevel.Finale(nLastFrame - nFrames);
        WatchConsoleValue("TestGame frames", nFrames);
        if (nFrames < nLastFrame)
            return;
        if (nFrames == nLastFrame)
            LogLine("TestGame: " + Text.Get("&BYE&") + " after " + nFrames + " frames");
        if (bShot && !ShotTaken())
            return;
        ExitGame();
    }

    // A dedicated server paces itself and ends once its client has left.
    void ServerFrame()
    {
        ++nFrames;
        try
        {
            Thread.sleep(10);
        }
        catch (InterruptedException e)
        {
        }
        if (DemoLevel.bClientLeft || nFrames >= nServerFrames)
        {
            LogLine("TestGame: the server ends after " + nFrames + " frames");
            ExitGame();
        }
    }

    boolean ShotTaken()
    {
        if (!bShotRequested)
        {
            bShotRequested = true;
            try
            {
                new File("shot.request").createNewFile();
            }
            catch (IOException e)
            {
                return true;
            }
        }
        return new File("shot.done").exists() || nFrames >= nLastFrame + nShotWaitFrames;
    }
}
