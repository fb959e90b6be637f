// The demo's level: it hangs the seats on the carousel's arms once everything is loaded, flies
// its inset camera through the doorway of the front room, where the portal system takes over,
// shows a line of help in a sprite, and sends the walker round the rooms on the path map, followed
// by a camera of its own in the lower right-hand corner. Its file also brings a track camera,
// "opening flight": the opening shot flies it over the level in a view over the whole screen until
// it lands where the player's camera stands; then the player's view shows again and the flight
// replays in a small view at the bottom, beside the walker's.
public class DemoLevel extends Module
{
    static final int nFlightFrames = 200;
    // The opening hands over by this frame at the latest, however slowly the frames come.
    static final int nOpeningFrames = 240;

    int nFrames = 0;
    Camera insetCamera;
    Camera walkerCamera;
    ControlObject walker;
    TrackCamera openingFlight;
    int nOpeningView = -1;
    boolean bOpening = false;
    Camera landscapeCamera;
    DemoMovie movie;
    // The dusk's colour: the blind "DemoDusk" reads these fields while it runs.
    public float fDuskRed = 0.05f;
    public float fDuskGreen = 0.05f;
    public float fDuskBlue = 0.15f;
    public float fDuskAlpha = 0.0f;
    // Networked runs: a client joined the server's level, and left it.
    static boolean bClientLeft = false;

    // The fields effects read from the level.
    public void RegisterFields()
    {
        RegisterField("fDuskRed", "float");
        RegisterField("fDuskGreen", "float");
        RegisterField("fDuskBlue", "float");
        RegisterField("fDuskAlpha", "float");
    }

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
        // The ground and the rooms' walls stop what moves; the walker finds its way round the
        // front room's corner and along the rooms' outer side.
        String[] solids = {"ground", "front room", "back room"};
        for (String name : solids)
        {
            ControlObject solid = (ControlObject) GetObjectByName(name);
            if (solid != null)
                solid.SetCollType(1);
        }
        // The ragdoll falls down the steps' faces.
        ControlObject steps = (ControlObject) GetObjectByName("steps");
        if (steps != null)
            steps.SetCollType(1);
        SetPathMap("data/Levels/Demo.pfm");
        ConfigurePathFinder(120, false, false);
        walker = (ControlObject) GetObjectByName("walker");
        if (walker instanceof DemoWalker)
            ((DemoWalker) walker).WalkTo(new Vector(-1100.0f, 0.0f, 1300.0f));
        // The landscape: the level file brings the terrain, pines, grass and the lake; the sky
        // comes from its script. The ground mesh goes on where the terrain ends, so the terrain
        // draws no horizon ring of its own.
        SkyLoad("data/Landscape/Sky.scr");
        SkySetColor(1.0f, 0.97f, 0.92f);
        Terrain_EnableHorizon(false);
        LogLine("DemoLevel: terrain " + TerrainHeight(9000.0f, 9000.0f) + " under the lake at "
                + GetWaterLevel() + ", sun " + SkyGetSunDir().fZ);
    }

    // A view of the landscape over the lower left-hand corner: from a hillside across the grass
    // and the lake, towards the pines and the low sun.
    public void AddLandscapeView(Camera camera)
    {
        landscapeCamera = camera;
        float x = 7632.0f, z = 5241.0f;
        float y = TerrainHeight(x, z) + 250.0f;
        camera.FromForwardUpPos(new Vector(x - 9000.0f, y - 950.0f, z - 9000.0f), new Vector(0.0f, 1.0f, 0.0f),
            new Vector(x, y, z));
        AddView(camera, 0.02f, 0.03f, 0.5f, 0.46f);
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
        walkerCamera = (Camera) CreateObject("Camera");
        AddView(walkerCamera, 0.62f, 0.04f, 0.36f, 0.36f);
        Follow();
        // The car's lap round the ragdoll's steps, from high above the south side.
        Camera vehicleCamera = (Camera) CreateObject("Camera");
        vehicleCamera.FromForwardUpPos(new Vector(-40.0f, 500.0f, -800.0f), new Vector(0.0f, 1.0f, 0.0f),
            new Vector(1480.0f, 520.0f, -2300.0f));
        AddView(vehicleCamera, 0.7f, 0.41f, 0.28f, 0.28f);
    }

    // Behind and above the walker, looking at it.
    void Follow()
    {
        if (walkerCamera == null || walker == null)
            return;
        Vector at = walker.GetPosition();
        Vector ahead = walker.GetForwardVector();
        walkerCamera.FromForwardUpPos(new Vector(-ahead.fX * 300.0f, 450.0f, -ahead.fZ * 300.0f),
            new Vector(0.0f, 1.0f, 0.0f), new Vector(at.fX - ahead.fX * 300.0f, at.fY + 500.0f, at.fZ - ahead.fZ * 300.0f));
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
            SetViewOrigin(nOpeningView, 0.4f, 0.04f);
            SetViewSize(nOpeningView, 0.24f, 0.24f);
            LogLine("DemoLevel: the opening flight has landed; the player's camera takes over at frame " + nFrames);
            openingFlight.Play(0);
        }
        else if (!bOpening && !openingFlight.IsPlaying())
            openingFlight.Play(0);
    }

    // The menu's movie goes on in the middle of the screen.
    public void ShowMovie()
    {
        movie = (DemoMovie) CreateObject("DemoMovie");
        movie.Start(Sprite.MOVIE_CENTRED);
        AddSprite(movie);
    }

    // The effects: rain from the start; near the end an explosion on the grass in front of the
    // player's camera, with sparks and a scorch mark, and the dusk fading the screen.
    public void StartEffects()
    {
        InitFXSystem();
        StartRain("DemoRain");
    }

    // Called by the game each frame with the frames left until the demo ends.
    public void Finale(int nFramesLeft)
    {
        float x = -1560.0f, z = -1030.0f;
        Vector ground = new Vector(x, Math.max(TerrainHeight(x, z), 0.0f) + 1.0f, z);
        Vector up = new Vector(0.0f, 1.0f, 0.0f);
        if (nFramesLeft == 40)
        {
            ExecuteFXNormal("DemoExplosion", ground, up);
            ExecuteParticleSystem("DemoSparks", new Vector(ground.fX, ground.fY + 40.0f, ground.fZ), up);
            LogLine("DemoLevel: an explosion at (" + ground.fX + ", " + ground.fY + ", " + ground.fZ + ")");
        }
        if (nFramesLeft == 30)
            ExecuteFXBlind("DemoDusk", 0.0);
        if (nFramesLeft <= 30 && nFramesLeft >= 0)
            fDuskAlpha = 0.5f * (30 - nFramesLeft) / 30.0f;
    }

    public void OnHostJoinGame(int id)
    {
        LogLine("DemoLevel: player " + id + " joined");
    }

    public void OnHostLeftGame(int id)
    {
        LogLine("DemoLevel: player " + id + " left");
        bClientLeft = true;
    }

    public void OnServerDown()
    {
        LogLine("DemoLevel: the server has gone");
    }

    public void OnFrame()
    {
        ++nFrames;
        if (movie != null)
            movie.Loop();
        if (insetCamera != null)
            Fly();
        Follow();
        if (openingFlight != null)
            FollowOpeningFlight();
    }
}
