// The demo's carousel in a networked run ("-server" and "-client"): the server makes it in place of
// the level's own and replicates where it stands and how it is turned; a client, which has put
// its own carousel away, gets this one from the server and hangs its seats on it.
public class DemoNetCarousel extends DemoCarousel
{
    static final String sMesh = "Data\\Meshes\\Carousel.3da";

    // Named before its mesh loads: the server makes it with CreateObjectNoInit and a client from
    // the server's spawn, and neither gives it a name of its own.
    public DemoNetCarousel()
    {
        MeshName = sMesh;
    }

    public void ReplicationInit()
    {
        NewReplicationSetReliable("nativePosition,nativePositionMatrix");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public boolean DeleteIfNotRelevant()
    {
        return false;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }

    public void OnCreate()
    {
        Module level = GetModule();
        level.AddControlObject(this);
        super.OnCreate();
        for (int i = 1; i <= 4; ++i)
        {
            // Left where the level's own carousel dropped them: back to the arm's origin.
            ControlObject seat = (ControlObject) level.GetObjectByName("seat " + i);
            if (seat == null)
                continue;
            seat.FromUpForwardPos(new Vector(0.0f, 1.0f, 0.0f), new Vector(0.0f, 0.0f, 1.0f), new Vector(0.0f, 0.0f, 0.0f));
            AttachChild(seat, "Arm" + i);
        }
        LogLine("DemoNetCarousel: net id " + GetNetId() + (IAmServer() == 1 ? ", made by the server" : ", from the server"));
    }
}
