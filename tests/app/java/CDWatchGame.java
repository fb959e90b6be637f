import java.io.RandomAccessFile;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Locale;

// A game whose CD music, from the disc image "disc.cue", goes wrong 3 s after it asked for it, as
// the environment variable CD_WATCH says: "stop" stops the disc reader (SIGSTOP, as a debugger or
// the shell's job control does), "cut" cuts the image's "disc.bin" to nothing; "exit" ends the
// game there through System.exit, which no engine code sees coming. It says each
// OnCDBadStatus it hears with the seconds since, plays on 2 s after the first, says how much CPU
// time the reader took over those 2 s, and ends (30 s after the break at the latest).
public class CDWatchGame extends Game
{
    long nStarted = 0;
    long nBroken = 0;
    long nFirstStatus = 0;
    long nReaderTicks = -1;
    boolean bEnding = false;
    ProcessHandle reader = null;

    public void OnInitialize()
    {
        CDInitialize();
        CDAddTrack("title", 1);
        CDAddTrack("title", 2);
        CDPlayGroup("title");
        LogLine("CDWatchGame: CD music " + (CDIsInitialized() ? "on" : "off"));
        nStarted = System.nanoTime();
    }

    // The disc reader the game started (or the one a script in its place started).
    static ProcessHandle FindReader()
    {
        return ProcessHandle.current()
            .descendants()
            .filter(p -> p.info().command().map(c -> c.endsWith("/discreader") || c.endsWith("/discreader.real")).orElse(false))
            .findFirst()
            .orElse(null);
    }

    // The reader's CPU time so far in clock ticks (hundredths of a second), -1 when it has gone.
    long ReaderTicks()
    {
        try
        {
            String stat = new String(Files.readAllBytes(Paths.get("/proc/" + reader.pid() + "/stat")));
            String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            return Long.parseLong(fields[11]) + Long.parseLong(fields[12]);
        }
        catch (Exception e)
        {
            return -1;
        }
    }

    void Break()
    {
        reader = FindReader();
        if (reader == null)
        {
            LogLine("CDWatchGame: no disc reader runs");
            return;
        }
        LogLine("CDWatchGame: reader " + reader.pid());
        try
        {
            if ("exit".equals(System.getenv("CD_WATCH")))
            {
                LogLine("CDWatchGame: System.exit");
                System.exit(0);
            }
            if ("stop".equals(System.getenv("CD_WATCH")))
            {
                new ProcessBuilder("kill", "-STOP", Long.toString(reader.pid())).start().waitFor();
                LogLine("CDWatchGame: reader stopped");
            }
            else
            {
                try (RandomAccessFile bin = new RandomAccessFile("disc.bin", "rw"))
                {
                    bin.setLength(0);
                }
                LogLine("CDWatchGame: disc.bin cut");
            }
        }
        catch (Exception e)
        {
            LogLine("CDWatchGame: not broken: " + e);
        }
    }

    public void OnCDBadStatus(int status)
    {
        long now = System.nanoTime();
        if (nBroken == 0)
        {
            LogLine("CDWatchGame: OnCDBadStatus(" + status + ") before the break");
            return;
        }
        if (nFirstStatus == 0)
        {
            nFirstStatus = now;
            nReaderTicks = ReaderTicks();
        }
        LogLine(String.format(Locale.ROOT, "CDWatchGame: OnCDBadStatus(%d) %.1f s after", status, (now - nBroken) / 1e9));
    }

    public void OnFrame()
    {
        long now = System.nanoTime();
        if (nBroken == 0 && now - nStarted >= 3_000_000_000L)
        {
            nBroken = now;
            Break();
        }
        if (bEnding)
            return;
        if ((nFirstStatus != 0 && now - nFirstStatus >= 2_000_000_000L) || (nBroken != 0 && now - nBroken >= 30_000_000_000L))
        {
            long ticks = ReaderTicks();
            if (nReaderTicks >= 0 && ticks >= 0)
                LogLine("CDWatchGame: the reader took " + (ticks - nReaderTicks) * 10 + " ms of CPU");
            bEnding = true;
            LogLine("CDWatchGame.ExitGame");
            ExitGame();
        }
    }
}
