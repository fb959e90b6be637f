// A replicated object as a game writes one: a constructor, OnCreate and four replicated fields.
// Each one lists itself with its level, which can delete them all at once (the join benchmark).
public class NetCrowd extends ControlObject
{
    public int iHealth;
    public float fSpeed;
    public boolean bAlive;
    public short sTeam;

    public NetCrowd()
    {
        iHealth = 100;
        fSpeed = 2.5f;
        bAlive = true;
        sTeam = 1;
    }

    public void ReplicationInit()
    {
        NewReplicationSet("iHealth,fSpeed,bAlive,sTeam");
    }

    public void OnCreate()
    {
        Module level = GetModule();
        if (level instanceof NetLevel)
            ((NetLevel) level).crowd.add(this);
    }

    public boolean IsRelevant()
    {
        return bAlive;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }
}
