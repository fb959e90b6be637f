import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

// A game whose first OnFrame does not return for a while, in the way the first word of its
// command line names:
// - "recurse N": recurses without end inside a catch of StackOverflowError; N frames down it waits
//   until crash.log says the call has not returned (at most a minute), then recurses on to the
//   overflow. It logs how long the warning took and how much the process's peak memory grew
//   meanwhile, and the depth of the overflow; three frames later it ends with ExitGame.
// - "spin": writes its process id into the file "running" and spins for at most a minute.
// - "idle": from its second frame on, takes a simulation step of a minute, so that no OnFrame
//   comes for that long, and writes its process id into "running" once the engine thread has left
//   that frame's OnFrame: the engine thread then stays between frames, outside Java, until the
//   test's signal, or for a minute, when its next OnFrame ends the game.
// - "load": in OnInitialize writes its process id into "running", waits (at most a minute) for
//   the file "signalled", then loads the level "slow.lvl" (whose objects take their time in
//   OnCreate) and says how many objects it holds; then its frames run for at most a minute.
// The last three wait for a signal of the test; without one the game ends by itself.
public class StuckGame extends Game
{
    static final long Limit = 60_000_000_000L;

    String mode = "";
    long pause = 0;
    int nFrames = 0;
    long depth = 0;
    long started = 0;
    long sink = 0;

    public void OnPreInitialize(String[] args)
    {
        mode = args.length > 0 ? args[0] : "";
        pause = args.length > 1 ? Long.parseLong(args[1]) : 0;
    }

    public void OnInitialize()
    {
        if (!mode.equals("load"))
            return;
        long since = System.nanoTime();
        WriteProcessId();
        while (!Files.exists(Path.of("signalled")) && System.nanoTime() - since < Limit)
        {
            try
            {
                Thread.sleep(10);
            }
            catch (InterruptedException e)
            {
            }
        }
        Module level = LoadModule("slow.lvl");
        LogLine("StuckGame loaded " + (level == null ? "nothing" : level.GetObjectsOfClass("StuckPiece").length
                + " objects"));
    }

    public void OnFrame()
    {
        ++nFrames;
        if (nFrames == 1)
            started = System.nanoTime();
        if (mode.equals("recurse"))
            Recurse();
        else if (mode.equals("spin"))
            Spin();
        else if (mode.equals("idle") || mode.equals("load"))
            Idle();
    }

    void Recurse()
    {
        if (nFrames == 1)
        {
            try
            {
                Down(0);
            }
            catch (StackOverflowError e)
            {
                LogLine("StuckGame overflow at depth " + depth);
            }
        }
        else if (nFrames == 4)
        {
            LogLine("StuckGame frame 4");
            ExitGame();
        }
    }

    long Down(long n)
    {
        depth = n;
        if (n == pause)
            WaitForWarning();
        return Down(n + 1) + 1;
    }

    void WaitForWarning()
    {
        long peakBefore = PeakKilobytes();
        while (!CrashLog().contains("has not returned for 5 s") && System.nanoTime() - started < Limit)
        {
            try
            {
                Thread.sleep(20);
            }
            catch (InterruptedException e)
            {
            }
        }
        LogLine("StuckGame warned after " + (System.nanoTime() - started) / 1_000_000 + " ms, " + depth
                + " frames down; peak memory grew by " + (PeakKilobytes() - peakBefore) / 1024 + " MB");
    }

    void Spin()
    {
        WriteProcessId();
        while (System.nanoTime() - started < Limit)
            sink = sink * 6364136223846793005L + 1442695040888963407L;
        ExitGame();
    }

    void Idle()
    {
        if (nFrames == 2 && mode.equals("idle"))
            HoldBetweenFrames();
        if (System.nanoTime() - started > Limit)
            ExitGame();
    }

    // A step of a minute (the input record is only opened at start-up: nothing is recorded); a
    // thread of its own writes "running" once the engine thread has no Java frames any more.
    void HoldBetweenFrames()
    {
        EnableInputRecording("idle.rec", 1.0f / 60.0f);
        Thread engine = Thread.currentThread();
        Thread watcher = new Thread(() -> {
            long since = System.nanoTime();
            while (engine.getStackTrace().length > 0 && System.nanoTime() - since < Limit)
                Thread.onSpinWait();
            WriteProcessId();
        }, "StuckGame hold");
        watcher.setDaemon(true);
        watcher.start();
    }

    static String CrashLog()
    {
        try
        {
            return new String(Files.readAllBytes(Path.of("crash.log")), StandardCharsets.ISO_8859_1);
        }
        catch (Exception e)
        {
            return "";
        }
    }

    // The process's peak resident memory (VmHWM), in kB.
    static long PeakKilobytes()
    {
        try
        {
            for (String line : Files.readAllLines(Path.of("/proc/self/status")))
                if (line.startsWith("VmHWM:"))
                    return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        catch (Exception e)
        {
        }
        return 0;
    }

    // Whole or not at all: the test reads it as soon as it is there.
    void WriteProcessId()
    {
        try
        {
            Path partial = Path.of("running.partial");
            Files.writeString(partial, Long.toString(ProcessHandle.current().pid()));
            Files.move(partial, Path.of("running"), StandardCopyOption.ATOMIC_MOVE);
        }
        catch (Exception e)
        {
            LogLine("StuckGame cannot write its process id: " + e);
        }
    }
}
