// A game with a newcomer's mistakes that fail nothing outright: a font of a face that is not
// installed, and an AVI capture started without a recording prepared. It says what it saw and
// ends at its thirtieth frame.
public class SilentMistakesGame extends Game
{
    int nFrames = 0;
    float fStart = 0.0f;

    public void OnInitialize()
    {
        Module level = (Module) CreateObject("Module");
        level.Activate();
        LogLine("SilentMistakesGame: LoadFont " + level.LoadFont("X", "No Such Face", 24) + " "
                + level.LoadFont("Y", "DejaVu Sans", 24) + " " + level.LoadFont("Z", "sans-serif", 24));
        StartAVIRecording();
        fStart = GetTime();
    }

    public void OnFrame()
    {
        if (++nFrames < 30)
            return;
        LogLine("SilentMistakesGame: the game's time went on: " + (GetTime() > fStart));
        ExitGame();
    }
}
