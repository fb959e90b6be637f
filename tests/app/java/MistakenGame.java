// A game with a newcomer's mistakes: a key handler with the wrong arguments, and a frame handler
// that throws on every frame until it ends the run at the fiftieth.
public class MistakenGame extends Game
{
    int nFrames = 0;
    String sLevelName = null;

    public void OnInitialize()
    {
        RegisterKeyRequest();
    }

    public void OnInputKey(int key, boolean pressed, int character)
    {
    }

    public void OnFrame()
    {
        if (++nFrames == 50)
        {
            LogLine("MistakenGame.ExitGame");
            ExitGame();
            return;
        }
        LogLine("MistakenGame frame " + nFrames + " level " + sLevelName.length());
    }
}
