// A runner of the two-process network test: its position and step travel together in one
// reliable set, so a client can check every position it sees against its step.
public class NetRunner extends ControlObject
{
    // Index + 1: 0 until the first update has arrived.
    public int iNumber = 0;
    public int iStep = 0;
    // Bumped by the server now and then, so that a link whose client has vanished is found dead.
    public int iBeat = 0;
    int nChecked = -1;
    static boolean bDeletedSeen = false;
    static boolean bMessageSeen = false;

    public void ReplicationInit()
    {
        NewReplicationSetReliable("nativePosition,iStep,iNumber,iBeat");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }

    String Side()
    {
        return IAmServer() == 1 ? "server" : "client";
    }

    public void Place(int step)
    {
        SetPosition(NetArena.Where(iNumber - 1, step));
        iStep = step;
    }

    // Client: the position must be the one of the step that came with it.
    public void Check()
    {
        if (iNumber == 0 || iStep == nChecked)
            return;
        if (nChecked < 0)
            LogLine("client: sees runner " + (iNumber - 1) + " (net id " + GetNetId() + ")");
        nChecked = iStep;
        Vector at = GetPosition();
        Vector expected = NetArena.Where(iNumber - 1, iStep);
        if (at.fX != expected.fX || at.fY != expected.fY || at.fZ != expected.fZ)
            LogLine("client: mismatch runner " + (iNumber - 1) + " step " + iStep + " at " + at.fX + " " + at.fY
                    + " " + at.fZ);
    }

    public void OnDestroy()
    {
        if (IAmServer() == 1)
            return;
        // Its fields may never have arrived (a spawn and a delete can come before the first
        // update gets through): it is known by its net id.
        LogLine("client: runner with net id " + GetNetId() + " deleted");
        bDeletedSeen = true;
    }

    public void Say(int id, int value, String text)
    {
        MessageNew(id);
        MessagePackInt(value);
        MessagePackString(text);
        MessageSend(0);
    }

    public void OnMessage()
    {
        int id = MessageGetId();
        int sender = MessageGetSenderId();
        int value = MessageUnPackInt();
        String text = MessageUnPackString();
        MessageEnd();
        // The client's heartbeat only keeps its link alive.
        if (id == 8)
            return;
        LogLine(Side() + ": message " + id + " from " + sender + " " + value + " " + text);
        NetArena arena = (NetArena) GetModule();
        if (IAmServer() == 1 && id == 7)
            arena.bClientReady = true;
        else if (IAmServer() == 1 && id == 9)
        {
            arena.bClientDone = true;
            Say(10, value, "bye");
        }
        else if (IAmServer() == 0 && id == 1)
            bMessageSeen = true;
        else if (IAmServer() == 0 && id == 10)
            arena.bBye = true;
    }
}
