// A game whose start-up takes time of its own: it says what GetTime() reads in OnInitialize,
// before and after its work and a level's load, and at its first three frames. With the word
// "fixed" it plays input back at 25 frames a second (a fixed step of 40 ms).
public class SlowStartGame extends Game
{
    // The test's: its clock moves on as if the work took that long.
    static native void Spend(int milliseconds);

    int nFrames = 0;

    public void OnPreInitialize(String[] args)
    {
        GoDedicatedServer();
        if (args.length > 0 && args[0].equals("fixed"))
            EnableInputPlaying("missing.rec", 25.0f);
    }

    public void OnInitialize()
    {
        LogLine("SlowStartGame.OnInitialize " + GetTime());
        Spend(1000);
        LoadModule("NoSuchLevel.lvl");
        LogLine("SlowStartGame.OnInitialize " + GetTime());
    }

    public void OnFrame()
    {
        if (++nFrames <= 3)
            LogLine("SlowStartGame.OnFrame " + GetTime());
    }
}
