// A replicated object whose class says whether it is relevant but not whether to delete it when
// it stops being: the engine deletes it from a client as soon as it does.
public class NetPlain extends GameObject
{
    public int iCount;
    public boolean bRelevant = true;

    public void ReplicationInit()
    {
        NewReplicationSet("iCount");
    }

    public boolean IsRelevant()
    {
        return bRelevant;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }
}
