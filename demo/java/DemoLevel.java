// The demo's level: it hangs the seats on the carousel's arms once everything is loaded, and flies
// its inset camera through the doorway of the front room, where the portal system takes over.
public class DemoLevel extends Module
{
    static final int nFlightFrames = 200;

    int nFrames = 0;
    Camera insetCamera;
    Camera landscapeCamera;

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
    }

    // From outside the front room's outdoor doorway into the room, looking at the doorway to the
    // back room.
    void Fly()
    {
        float t = Math.min(nFrames, nFlightFrames) / (float) nFlightFrames;
        insetCamera.FromForwardUpPos(new Vector(0.0f, 0.0f, -1.0f), new Vector(0.0f, 1.0f, 0.0f),
            new Vector(-600.0f, 140.0f, -500.0f + 750.0f * t));
    }

    public void OnFrame()
    {
        ++nFrames;
        if (insetCamera != null)
            Fly();
    }
}
