// The one replicated object of the level-change test's server: every level a client makes while
// joined gets a copy, which tells the server that it came.
public class SwapToken extends ControlObject
{
    public int iSerial = 0;

    public void ReplicationInit()
    {
        NewReplicationSetReliable("iSerial");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }

    // On a client: to the server.
    public void Say(int id)
    {
        MessageNew(id);
        MessagePackInt(iSerial);
        MessageSend(0);
    }

    public void OnMessage()
    {
        int id = MessageGetId();
        int sender = MessageGetSenderId();
        MessageUnPackInt();
        MessageEnd();
        if (IAmServer() == 1)
            ((SwapHall) GetModule()).Heard(id, sender);
    }
}
