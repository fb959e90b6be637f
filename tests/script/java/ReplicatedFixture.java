// A class that declares replication sets in ReplicationInit, as a networked game does.
public class ReplicatedFixture extends GameObject
{
    public char cKey;
    public int iHealth;
    public float fSpeed;
    public boolean bAlive;
    public GameObject target;

    public void ReplicationInit()
    {
        int first = NewReplicationSet("nativePosition,fSpeed;nativeSpeed");
        int second = NewReplicationSetReliable("nativePositionMatrix;;iHealth,,bAlive");
        int third = NewReplicationSetAlways("missing;cKey;target,nativeDirection");
        Recorder.Add("sets " + first + " " + second + " " + third);
    }

    public int Late()
    {
        return NewReplicationSet("fSpeed");
    }
}
