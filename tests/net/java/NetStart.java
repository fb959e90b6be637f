// A replicated object whose fields start away from 0, as a game programmer may write them: a
// client's copy never hears a server value of 0 of its plain and reliable sets.
public class NetStart extends GameObject
{
    public int iPlayer = -1;
    public float fZero;
    public boolean bReady = true;
    public short sTeam;
    public int iSeat = -1;

    public void ReplicationInit()
    {
        NewReplicationSet("iPlayer,fZero");
        NewReplicationSetReliable("bReady,sTeam");
        NewReplicationSetAlways("iSeat");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
        Replicate(1);
        Replicate(2);
    }
}
