// A replicated object without IsRelevant: no client ever gets it.
public class NetHidden extends GameObject
{
    public int iCount;

    public void ReplicationInit()
    {
        NewReplicationSet("iCount");
    }
}
