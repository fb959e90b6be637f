// A replicated object whose field list misspells one of its names, as a game programmer may.
public class NetMisspelt extends ControlObject
{
    public int iLap;

    public void ReplicationInit()
    {
        NewReplicationSet("nativePositon,iLap");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }
}
