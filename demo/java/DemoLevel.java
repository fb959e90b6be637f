// The demo's level: it reports what the level file brought, keeps its inset view moving and shows
// a line of help in a sprite.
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

    // A line of help over the bottom of the screen, in a TrueType font on a translucent bar.
    public void ShowHelpLine()
    {
        if (!LoadFont("Help", "DejaVu Sans", 14))
            LogLine("DemoLevel: the help font did not load");
        Sprite bar = (Sprite) CreateObject("Sprite");
        bar.SetPos(new Vector(0.0f, 454.0f, 0.0f));
        bar.SetSize(new Vector(640.0f, 26.0f, 0.0f));
        Rect standing = new Rect();
        standing.fRight = 1.0f;
        standing.fBottom = 0.5f;
        bar.SetTexture(bar.AddTexture("data/interface/button.tga"), standing);
        bar.SetAlpha(0.75f);
        bar.SetFont("Help");
        bar.SetTextPosFlags(Sprite.TEXT_MIDDLE | Sprite.TEXT_CENTER);
        bar.DisplayText("&HUD&");
        bar.Show();
        AddSprite(bar);
    }

    public void OnFrame()
    {
        ++nFrames;
        // The inset drifts up and down the right-hand side.
        float phase = (float) Math.sin(nFrames * 0.05);
        SetViewOrigin(nInsetView, 0.64f, 0.06f + 0.3f * (phase + 1.0f) * 0.5f);
    }
}
