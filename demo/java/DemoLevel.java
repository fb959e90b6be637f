// The demo's level: it hangs the seats on the carousel's arms once everything is loaded, and flies
// its inset camera through the doorway of the front room, where the portal system takes over.
// Its file also brings a track camera, "opening flight": the opening shot flies it over the level
// in a view over the whole screen until it lands where the player's camera stands; then the
// player's view shows again and the flight replays in a small view in the lower left-hand corner.
public class DemoLevel extends Module
{
    static final int nFlightFrames = 200;
    // The opening hands over by this frame at the latest, however slowly the frames come.
    static final int nOpeningFrames = 240;

    int nFrames = 0;
    Camera insetCamera;
    TrackCamera openingFlight;
    int nOpeningView = -1;
    boolean bOpening = false;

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

    // The opening shot, in a view added last: drawn over every other view.
    public void StartOpeningFlight()
    {
        GameObject found = GetObjectByName("opening flight");
        if (!(found instanceof TrackCamera))
        {
            LogLine("DemoLevel: the level file has no opening flight");
            return;
        }
        openingFlight = (TrackCamera) found;
        nOpeningView = AddView(openingFlight, 0.0f, 0.0f, 1.0f, 1.0f);
        openingFlight.Play(0);
        bOpening = true;
        LogLine("DemoLevel: the opening flight begins: " + openingFlight.GetAnimationLength() + " frames at "
                + openingFlight.GetFPS() + " a second");
    }

    void FollowOpeningFlight()
    {
        if (bOpening && (!openingFlight.IsPlaying() || nFrames >= nOpeningFrames))
        {
            bOpening = false;
            openingFlight.Stop();
            SetViewOrigin(nOpeningView, 0.02f, 0.04f);
            SetViewSize(nOpeningView, 0.3f, 0.3f);
            LogLine("DemoLevel: the opening flight has landed; the player's camera takes over at frame " + nFrames);
            openingFlight.Play(0);
        }
        else if (!bOpening && !openingFlight.IsPlaying())
            openingFlight.Play(0);
    }

    public void OnFrame()
    {
        ++nFrames;
        if (insetCamera != null)
            Fly();
        if (openingFlight != null)
            FollowOpeningFlight();
    }
}
