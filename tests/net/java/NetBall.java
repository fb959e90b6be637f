// A replicated object of the replication tests. What the engine asks of it and what reaches it is
// recorded with the side it runs on (its level's name); the tests steer it through its fields.
public class NetBall extends ControlObject
{
    public int iScore;
    public float fHeat;
    public boolean bLit;
    public short sLevel;
    public char cTag;
    public Vector vAim;

    public boolean bRelevant = true;
    public boolean bDeleteIfNotRelevant = true;
    public boolean bRecord = true;
    // The sets OnReplicateServer writes: 0 to nSets - 1.
    public int nSets = 3;
    // When 0 or more, OnReplicateServer sends a message of this id with mode 0 first.
    public int nMessageInHandler = -1;
    // Another ball this one's OnReplicateServer sends a message on and asks to replicate.
    public NetBall other;
    // When set, OnMessage deletes the other ball once it has recorded its message.
    public boolean bDeleteOther = false;

    public void ReplicationInit()
    {
        NewReplicationSet("iScore,fHeat;bLit,sLevel,cTag");
        NewReplicationSetReliable("nativePosition,nativePositionMatrix;nativeSpeed,nativeDir,nativePhysicsType");
        NewReplicationSetAlways("iScore;nativeState,vAim,nativeFlags");
        SetNetPriority(2.0f);
    }

    String Side()
    {
        Module level = GetModule();
        return level != null ? level.GetName() : "none";
    }

    public boolean IsRelevant()
    {
        return bRelevant;
    }

    public boolean DeleteIfNotRelevant()
    {
        return bDeleteIfNotRelevant;
    }

    public void OnCreate()
    {
        Recorder.Add(Side() + " OnCreate " + GetNetId() + " owner " + bNetIsOwner);
    }

    public void OnDestroy()
    {
        Recorder.Add(Side() + " OnDestroy " + GetNetId());
    }

    public void OnReplicateServer()
    {
        if (bRecord)
            Recorder.Add("OnReplicateServer " + GetNetId() + " init " + bNetInit + " spawned " + bNetSpawned
                         + " owner " + bNetIsOwner + " role " + Role);
        if (nMessageInHandler >= 0)
        {
            MessageNew(nMessageInHandler);
            MessagePackInt(GetNetId());
            MessageSend(0);
        }
        if (other != null)
        {
            other.Tell(2, 0, 21, "other");
            other.Replicate(0);
        }
        for (int i = 0; i < nSets; ++i)
            Replicate(i);
    }

    // A client's copy that deletes itself in its next OnReplicateClient.
    public boolean bDeleteSelf = false;

    public void OnReplicateClient()
    {
        if (bRecord)
            Recorder.Add("OnReplicateClient " + GetNetId());
        if (bDeleteSelf)
        {
            delete();
            return;
        }
        Replicate(0);
    }

    public void OnMessage()
    {
        if (MessageGetId() == LongMessageId)
        {
            int first = MessageUnPackInt();
            String text = MessageUnPackString();
            int third = MessageUnPackInt();
            int fourth = MessageUnPackInt();
            Recorder.Add(Side() + " OnMessage long " + first + " " + (text == null ? 0 : text.length()) + " chars "
                         + third + " " + fourth);
            MessageEnd();
            return;
        }
        Recorder.Add(Side() + " OnMessage " + GetNetId() + " id " + MessageGetId() + " from " + MessageGetSenderId()
                     + " " + MessageUnPackInt() + " " + MessageUnPackFloat() + " " + MessageUnPackString());
        MessageEnd();
        if (bDeleteOther && other != null)
            other.delete();
    }

    // Java asking for a set outside the replication handlers.
    public void ReplicateNow()
    {
        Replicate(0);
    }

    public void Tell(int id, int mode, int value, String text)
    {
        MessageNew(id);
        MessagePackInt(value);
        MessagePackFloat(0.5f);
        MessagePackString(text);
        MessageSend(mode);
    }

    // An int, a string of that many characters and two ints, as the message of LongMessageId.
    public static final int LongMessageId = 99;

    public void TellLong(int length)
    {
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < length; ++i)
            text.append('x');
        MessageNew(LongMessageId);
        MessagePackInt(7);
        MessagePackString(text.toString());
        MessagePackInt(0x41414141);
        MessagePackInt(99);
        MessageSend(0);
    }

    // One int more than OnMessage reads.
    public void TellMore(int id)
    {
        MessageNew(id);
        MessagePackInt(1);
        MessagePackFloat(2.0f);
        MessagePackString("three");
        MessagePackInt(4);
        MessageSend();
    }

    public void BeginOnly(int id)
    {
        MessageNew(id);
        MessagePackInt(1);
        MessageEnd();
    }

    public void EnterState()
    {
        StateChanged(new NetState());
    }

    public void TellClient(int id, int client, int value)
    {
        MessageNew(id);
        MessagePackInt(value);
        MessagePackFloat(1.5f);
        MessagePackString("only");
        MessageSendExclusive(client);
    }
}
