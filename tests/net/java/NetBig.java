// A replicated object whose field-update record is larger than a replication message: six
// always sets of twelve rotations each (over 1100 bytes).
public class NetBig extends ControlObject
{
    public void ReplicationInit()
    {
        NewReplicationSetAlways("nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix");
        NewReplicationSetAlways("nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix");
        NewReplicationSetAlways("nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix");
        NewReplicationSetAlways("nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix");
        NewReplicationSetAlways("nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix");
        NewReplicationSetAlways("nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix,nativePositionMatrix");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public void OnReplicateServer()
    {
        for (int i = 0; i < 6; ++i)
            Replicate(i);
    }
}
