import java.io.File;

// A game that says a line in its third OnFrame and then, as its command line's first word says:
// - "segv": calls a native of the test's library that writes through a null pointer;
// - "thread": calls one that starts a native thread, which does so while OnFrame waits;
// - "abort": calls one that aborts;
// - "fatal": calls one that asks the Java VM for a fatal error (JNIEnv's FatalError);
// - "sleep": sleeps in OnFrame for a minute (the test kills it before);
// - "order": first lets Java fail on null a thousand times (the Java VM's own faults, which it
//   takes as signals and turns into NullPointerExceptions), then makes a sprite without a texture
//   and sets its texture's corners, which the engine says on standard error, says another line
//   and ends with ExitGame;
// - "threads": starts 32 Java threads that print numbered lines ("T7 1234") to System.out without
//   pause, and prints its own ("main 1234"), 20 a frame, until the test kills it.
// The test's library is the file the second word names. Its first frames say "CrashGame runs".
public class CrashGame extends Game
{
    String mode = "";
    String library = "";
    int nFrames = 0;
    String nothing = null;

    static native void SegvHere();
    static native void SegvOnThread();
    static native void AbortHere();
    static native void FatalHere();

    public void OnPreInitialize(String[] args)
    {
        mode = args.length > 0 ? args[0] : "";
        library = args.length > 1 ? args[1] : "";
    }

    int nMainLines = 0;

    public void OnFrame()
    {
        ++nFrames;
        if (mode.equals("threads") && nFrames > 3)
        {
            for (int i = 0; i < 20; ++i)
                System.out.println("main " + nMainLines++);
            return;
        }
        if (nFrames < 3)
        {
            LogLine("CrashGame runs");
            return;
        }
        if (nFrames > 3)
            return;
        if (!library.isEmpty())
            System.load(new File(library).getAbsolutePath());
        LogLine("CrashGame: the last line before " + mode);
        switch (mode)
        {
        case "segv":
            SegvHere();
            break;
        case "thread":
            SegvOnThread();
            break;
        case "abort":
            AbortHere();
            break;
        case "fatal":
            FatalHere();
            break;
        case "threads":
            for (int i = 0; i < 32; ++i)
            {
                final String name = "T" + i;
                Thread printer = new Thread(() -> {
                    for (int n = 0;; ++n)
                        System.out.println(name + " " + n);
                });
                printer.setDaemon(true);
                printer.start();
            }
            LogLine("CrashGame: the threads print");
            return;
        case "sleep":
            try
            {
                Thread.sleep(60_000);
            }
            catch (InterruptedException e)
            {
            }
            break;
        case "order":
            int nulls = 0;
            for (int i = 0; i < 1000; ++i)
            {
                try
                {
                    nulls += nothing.length();
                }
                catch (NullPointerException e)
                {
                    ++nulls;
                }
            }
            LogLine("CrashGame: " + nulls + " nulls caught");
            Module level = (Module) CreateObject("Module");
            Sprite sprite = (Sprite) level.CreateObject("Sprite");
            sprite.SetTextureCoords(new Rect());
            LogLine("CrashGame: the line after the sprite's");
            break;
        default:
            break;
        }
        LogLine("CrashGame: still here after " + mode);
        ExitGame();
    }
}
