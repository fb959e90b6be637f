// A replicated object whose plain set holds a float and a Vector: what the changed test makes of
// the values it is given.
public class NetAim extends GameObject
{
    public float fHeat = 1.0f;
    public Vector vAim = new Vector(1.0f, 2.0f, 3.0f);

    public void ReplicationInit()
    {
        NewReplicationSet("fHeat,vAim");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }

    public void Heat(float heat)
    {
        fHeat = heat;
    }

    public void Aim(float x, float y, float z)
    {
        vAim = new Vector(x, y, z);
    }
}
