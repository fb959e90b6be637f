// A game that asks for CD music as it starts, says whether it got it, and ends after 30 frames.
public class CDMusicGame extends Game
{
    int nFrames = 0;

    public void OnInitialize()
    {
        CDInitialize();
        CDAddTrack("title", 1);
        CDAddTrack("title", 2);
        CDPlayGroup("title");
        LogLine("CDMusicGame: CD music " + (CDIsInitialized() ? "on" : "off"));
    }

    public void OnFrame()
    {
        if (++nFrames == 30)
        {
            LogLine("CDMusicGame.ExitGame");
            ExitGame();
        }
    }
}
