// A first game: it says hello on the console and ends after three seconds.
public class MyGame extends Game
{
    float fStart = -1.0f;

    public void OnPreInitialize(String[] args)  // before the window opens; args: the command line
    {
        SetGameName("My game");
    }

    public void OnInitialize()  // everything is up: make or load the first level here
    {
        LogLine("MyGame: hello");
        ShowConsolePage("Console");  // the console over the window, drawn with debug.fnt
    }

    public void OnFrame()  // once a frame
    {
        if (fStart < 0.0f)
            fStart = GetTime();  // the game's time, in seconds
        else if (GetTime() - fStart >= 3.0f)
            ExitGame();
    }
}
