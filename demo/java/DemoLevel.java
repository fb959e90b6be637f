// The demo's level: it hangs the seats on the carousel's arms once everything is loaded, and flies
// its inset camera through the doorway of the front room, where the portal system takes over.
public class DemoLevel extends Module
{
    static final int nFlightFrames = 200;

    int nFrames = 0;
    Camera insetCamera;
    // Networked runs: a client joined the server's level, and left it.
    static boolean bClientLeft = false;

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
        if (insetCamera != null)
            Fly();
    }
}
