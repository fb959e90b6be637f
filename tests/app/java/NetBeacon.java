// The replicated object of the network latency benchmark: the server stamps it once a frame; the
// client says when each stamp reaches its Java, in the frame that took it in.
public class NetBeacon extends GameObject
{
    public int iStamp = 0;
    int nSeen = 0;

    public void ReplicationInit()
    {
        NewReplicationSetReliable("iStamp");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }

    public void OnFrame()
    {
        if (IAmServer() == 1 || iStamp == nSeen)
            return;
        nSeen = iStamp;
        LogLine("saw " + iStamp + " " + System.nanoTime());
    }
}
