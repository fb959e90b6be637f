// The demo's level: it hangs the seats on the carousel's arms once everything is loaded, flies
// its inset camera through the doorway of the front room, where the portal system takes over, and
// shows a line of help in a sprite.
public class DemoLevel extends Module
{
    static final int nFlightFrames = 200;

    int nFrames = 0;
    Camera insetCamera;
    DemoMovie movie;

    public void OnCreate()
    {
        LogLine("DemoLevel: loaded \"" + GetName() + "\"");
        MeshObject carousel = (MeshObject) GetObjectByName("carousel");
        for (int i = 1; i <= 4 && carousel != null; ++i)
        {
            ControlObject seat = (ControlObject) GetObjectByName("seat " + i);
            if (seat != null)
                carousel.AttachChild(seat, "Arm" + i);
        }
    }

    public void OnActivate()
    {
        LogLine("DemoLevel: active");
    }

    // The main camera fills the screen, and the sound is heard from it; the inset camera's view
    // sits over its upper right-hand corner and, drawn over the first, starts from the fog colour.
    public void AddViews(Camera main, Camera inset)
    {
        insetCamera = inset;
        int nMainView = AddView(main, 0.0f, 0.0f, 1.0f, 1.0f);
        ListenerOnViewActive(nMainView, true);
        AddView(inset, 0.62f, 0.6f, 0.36f, 0.36f);
        Fly();
    }

    // From outside the front room's outdoor doorway into the room, looking at the doorway to the
    // back room.
    void Fly()
    {
        float t = Math.min(nFrames, nFlightFrames) / (float) nFlightFrames;
        insetCamera.FromForwardUpPos(new Vector(0.0f, 0.0f, -1.0f), new Vector(0.0f, 1.0f, 0.0f),
            new Vector(-600.0f, 140.0f, -500.0f + 750.0f * t));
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

    // The menu's movie goes on in the middle of the screen.
    public void ShowMovie()
    {
        movie = (DemoMovie) CreateObject("DemoMovie");
        movie.Start(Sprite.MOVIE_CENTRED);
        AddSprite(movie);
    }

    public void OnFrame()
    {
        ++nFrames;
        if (movie != null)
            movie.Loop();
        if (insetCamera != null)
            Fly();
    }
}
