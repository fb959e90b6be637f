// A replicated object whose client copies answer OnReplicateClient (net priority 2), recording
// each call; the tests steer what the call does through its fields.
public class NetCaller extends GameObject
{
    public int iCount;
    // Messages of some 250 bytes that the call sends to the server.
    public int nMessages = 0;
    // An object that the call puts into a NetClientState, once.
    public NetIdle stateFor;

    public boolean IsRelevant()
    {
        return true;
    }

    public void ReplicationInit()
    {
        NewReplicationSet("iCount");
        SetNetPriority(2.0f);
    }

    public void OnReplicateClient()
    {
        Recorder.Add("OnReplicateClient " + GetNetId());
        for (int i = 0; i < nMessages; ++i)
        {
            MessageNew(1);
            MessagePackString("x".repeat(250));
            MessageSend(0);
        }
        if (stateFor != null)
        {
            stateFor.EnterClientState();
            stateFor = null;
        }
    }
}
