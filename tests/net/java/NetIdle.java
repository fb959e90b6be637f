// A replicated object whose class has no OnReplicateClient: on a client it answers the call only
// while it is in a NetClientState.
public class NetIdle extends GameObject
{
    public int iCount;

    public boolean IsRelevant()
    {
        return true;
    }

    public void ReplicationInit()
    {
        NewReplicationSet("iCount");
    }

    public void EnterClientState()
    {
        StateChanged(new NetClientState(this));
    }

    public void LeaveState()
    {
        StateChanged(null);
    }
}
