// A game that tries to end itself with delete(), alone and in a clean-up over every object, and
// then ends with ExitGame.
public class SelfDeletingGame extends Game
{
    int nFrames = 0;

    public void OnFrame()
    {
        ++nFrames;
        if (nFrames == 1)
        {
            delete();
            LogLine("SelfDeletingGame after delete: width " + GetScreenWidth());
        }
        else if (nFrames == 2)
        {
            for (GameObject object : GetObjectsFromClass("GameObject"))
                object.delete();
            LogLine("SelfDeletingGame after the clean-up: " + GetObjectsFromClass("GameObject").length + " left");
        }
        else if (nFrames == 3)
        {
            LogLine("SelfDeletingGame.ExitGame");
            ExitGame();
        }
    }
}
