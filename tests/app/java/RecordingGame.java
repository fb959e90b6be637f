// A game that writes on the console what the engine gave it, and ends after three frames.
public class RecordingGame extends Game
{
    int nFrames = 0;

    public void OnPreInitialize(String[] args)
    {
        StringBuilder text = new StringBuilder("RecordingGame.OnPreInitialize " + args.length);
        for (String word : args)
            text.append(" [").append(word).append(']');
        LogLine(text.toString());
    }

    public void OnInitialize()
    {
        LogLine("RecordingGame.OnInitialize " + Text.Get("&HELLO&!") + " " + GetScreenWidth() + "x"
                + GetScreenHeight() + " sensitivity " + GetControllerMouseSensitivity());
    }

    public void OnFrame()
    {
        if (++nFrames == 3)
        {
            LogLine("RecordingGame.ExitGame");
            ExitGame();
        }
    }
}
