// A networked level of the replication tests: the joins and leaves the engine reports are
// recorded with the level's name (its side).
public class NetLevel extends Module
{
    // When set, each join makes a NetBall, which belongs to the joining player.
    public boolean bSpawnOnJoin = false;
    public GameObject joined;
    // The NetCrowd objects made in this level, in the order they were made.
    public java.util.ArrayList<GameObject> crowd = new java.util.ArrayList<GameObject>();

    public void OnHostJoinGame(int id)
    {
        Recorder.Add(GetName() + " OnHostJoinGame " + id);
        if (bSpawnOnJoin)
            joined = CreateObject("NetBall");
    }

    // When set, each leave is told to every peer with a free message of kind 2 (id 4).
    public boolean bTellOnLeave = false;

    public void OnHostLeftGame(int id)
    {
        Recorder.Add(GetName() + " OnHostLeftGame " + id);
        if (bTellOnLeave)
        {
            FreeMessageNew(4);
            FreeMessagePackInt(id);
            FreeMessageSend(2, null, 0);
        }
    }

    public void OnServerDown()
    {
        Recorder.Add(GetName() + " OnServerDown");
    }

    // Deletes every NetCrowd object of the level, as a game clearing its level would.
    public void DeleteCrowd()
    {
        for (GameObject object : crowd)
            object.delete();
        crowd.clear();
    }
}
