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

    // The demo level: its file brings a carousel whose seats turn with it; the game adds two
    // cameras, each with its view, and activates it so that it is updated and drawn.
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
        main.SetPosition(new Vector(0.0f, 150.0f, -200.0f));
        inset.SetPosition(new Vector(0.0f, 600.0f, 400.0f));
        level.SetBackgroundColor(0.1f, 0.16f, 0.28f);
        level.AddViews(main, inset);
        level.Activate();

        ControlObject seat = (ControlObject) level.GetObjectByName("seat right");
        if (seat != null)
        {
            Vector at = seat.GetPosition();
            LogLine("TestGame: \"seat right\" rides the carousel at (" + at.fX + ", " + at.fY + ", " + at.fZ + ")");
            // The carousel hums from its right seat, so the hum goes round with it: full within
            // 300 units, fading out to 3000.
            int hum = seat.AttachSound("carousel.wav", 300.0f, 3000.0f);
            LogLine("TestGame: the carousel " + (hum != 0 ? "hums" : "is silent (no sound output)"));
        }
        PlayMusic("data/sounds/music.wav");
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
