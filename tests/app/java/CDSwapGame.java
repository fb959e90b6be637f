import java.nio.file.Files;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

// A game whose disc image is replaced while its CD music plays, as a patcher or a second copy of
// the game might replace it: it asks for CD music as it starts, puts "damaged.toc" in the place of
// "disc.toc" at its 5th frame, pauses the music at its 8th and resumes it at its 10th (the drive
// reads on from where it paused), asks for CD music again at its 15th, and ends at its 30th.
public class CDSwapGame extends Game
{
    int nFrames = 0;

    void AskForMusic(String when)
    {
        CDInitialize();
        CDAddTrack("title", 1);
        CDAddTrack("title", 2);
        CDPlayGroup("title");
        LogLine("CDSwapGame: CD music " + when + (CDIsInitialized() ? "on" : "off"));
    }

    public void OnInitialize()
    {
        AskForMusic("");
    }

    public void OnFrame()
    {
        ++nFrames;
        if (nFrames == 5)
        {
            try
            {
                Files.copy(Paths.get("damaged.toc"), Paths.get("disc.toc"), StandardCopyOption.REPLACE_EXISTING);
                LogLine("CDSwapGame: disc.toc replaced");
            }
            catch (Exception e)
            {
                LogLine("CDSwapGame: disc.toc not replaced: " + e);
            }
        }
        if (nFrames == 8)
            CDPause();
        if (nFrames == 10)
            CDResume();
        if (nFrames == 15)
            AskForMusic("again ");
        if (nFrames == 30)
        {
            LogLine("CDSwapGame.ExitGame");
            ExitGame();
        }
    }
}
