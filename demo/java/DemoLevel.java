// The demo's level: it reports what the level file brought and keeps its inset view moving.
public class DemoLevel extends Module
{
    int nInsetView = 0;
    int nFrames = 0;

    public void OnCreate()
    {
        LogLine("DemoLevel: loaded \"" + GetName() + "\"");
    }

    public void OnActivate()
    {
        LogLine("DemoLevel: active");
    }

    // The game's camera fills the screen, and the sound is heard from it; a second camera's view
    // sits over its right-hand corner and, drawn over the first, starts from the fog colour.
    public void AddViews(Camera main, Camera inset)
    {
        int nMainView = AddView(main, 0.0f, 0.0f, 1.0f, 1.0f);
        ListenerOnViewActive(nMainView, true);
        nInsetView = AddView(inset, 0.64f, 0.06f, 0.3f, 0.3f);
    }

    public void OnFrame()
    {
        ++nFrames;
        // The inset drifts up and down the right-hand side.
        float phase = (float) Math.sin(nFrames * 0.05);
        SetViewOrigin(nInsetView, 0.64f, 0.06f + 0.3f * (phase + 1.0f) * 0.5f);
    }
}
