import java.io.File;
import java.io.IOException;

// The demo game: it opens the console on its first page, writes a few lines there, shows its
// frame count on the page "Default display", and ends the run after a set number of frames.
//
// Started with the word "-shot", it asks the demo command for a picture before it ends: at the
// last frame it creates "shot.request" and goes on drawing the same frame until "shot.done"
// appears (or a second, longer count runs out).
public class TestGame extends Game
{
    static final int nLastFrame = 300;
    static final int nShotWaitFrames = 100000;

    int nFrames = 0;
    boolean bShot = false;
    boolean bShotRequested = false;

    public void OnPreInitialize(String[] args)
    {
        SetGameName("Pinwheel demo");
        StringBuilder words = new StringBuilder();
        for (String word : args)
        {
            words.append(' ').append(word);
            if (word.equals("-shot"))
                bShot = true;
        }
        LogLine("TestGame: command line:" + words);
    }

    public void OnInitialize()
    {
        LogLine("TestGame: " + Text.Get("&HELLO&!"));
        LogLine("TestGame: benchmark cpu " + GetCPUTime() + " ms, memory " + GetMemTime() + " ms, video "
                + GetVideoTime() + " ms");
        LogLine("TestGame: screen " + GetScreenWidth() + " x " + GetScreenHeight() + ", mouse sensitivity "
                + GetControllerMouseSensitivity());
        LogLine("TestGame: the console key (below Escape) hides and shows this console");
        WatchConsoleValue("TestGame frames", nFrames);
        StartLevel();
        // Shown last: the level adds pages of its own and makes them current.
        ShowConsolePage("Console");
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
        Camera main = (Camera) level.CreateObject("Camera");
        Camera inset = (Camera) level.CreateObject("Camera");
        // Looking from above the near side of the ground at the carousel and the rooms (a camera
        // looks along the opposite of its forward vector).
        main.FromForwardUpPos(new Vector(60.0f, 420.0f, -1100.0f), new Vector(0.0f, 1.0f, 0.0f),
            new Vector(-80.0f, 480.0f, -700.0f));
        level.SetBackgroundColor(0.1f, 0.16f, 0.28f);
        level.AddViews(main, inset);
        level.Activate();

        ControlObject seat = (ControlObject) level.GetObjectByName("seat 1");
        if (seat != null)
        {
            Vector at = seat.GetPosition();
            LogLine("TestGame: \"seat 1\" rides the carousel at (" + at.fX + ", " + at.fY + ", " + at.fZ + ")");
        }
    }

    public void OnFrame()
    {
        ++nFrames;
        WatchConsoleValue("TestGame frames", nFrames);
        if (nFrames < nLastFrame)
            return;
        if (nFrames == nLastFrame)
            LogLine("TestGame: " + Text.Get("&BYE&") + " after " + nFrames + " frames");
        if (bShot && !ShotTaken())
            return;
        ExitGame();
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
