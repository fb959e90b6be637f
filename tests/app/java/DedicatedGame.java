// A dedicated server that ends after five frames and says what it was.
public class DedicatedGame extends Game
{
    int nFrames = 0;

    public void OnPreInitialize(String[] args)
    {
        GoDedicatedServer();
    }

    public void OnFrame()
    {
        if (++nFrames == 5)
        {
            LogLine("DedicatedGame frames " + nFrames + " dedicated " + IsDedicatedServer() + " drawn "
                    + (GetLastRenderTime() > 1.0f));
            ExitGame();
        }
    }
}
