// A runner that the server sends to and fro and every client shows.
public class MyRunner extends MeshObject
{
    float fLastSaid = 0.0f;
    boolean bShot = false;

    public MyRunner()
    {
        MeshName = "data\\Meshes\\Walker.3da";
    }

    // What the server sends: the position, reliably, to every client.
    public void ReplicationInit()
    {
        NewReplicationSetReliable("nativePosition");
    }

    public boolean IsRelevant()
    {
        return true;
    }

    public boolean DeleteIfNotRelevant()
    {
        return false;
    }

    public void OnReplicateServer()
    {
        Replicate(0);
    }

    // On the server, after CreateObject: the server's level has no view, and so no active box
    // round a camera; out of the grid, the runner is updated and moved wherever it is.
    public void Run()
    {
        OutOfGridObject();
        SetPhysicsType(3);  // a walker without gravity
        SetSpeed(new Vector(100.0f, 0.0f, 0.0f));
    }

    // On a client, the copy the server sent: into the grid, to be drawn and updated.
    public void OnCreate()
    {
        if (IAmServer() == 1)
            return;
        ActivateOnModule();
        LogLine("MyRunner: from the server, net id " + GetNetId());
    }

    public void OnFrame()
    {
        Vector at = GetPosition();
        if (IAmServer() == 1)
        {
            if (at.fX > 300.0f)
                SetSpeed(new Vector(-100.0f, 0.0f, 0.0f));
            else if (at.fX < -300.0f)
                SetSpeed(new Vector(100.0f, 0.0f, 0.0f));
        }
        else if (GetTime() - fLastSaid >= 1.0f)
        {
            fLastSaid = GetTime();
            LogLine("MyRunner: at x " + Math.round(at.fX));
            if (!bShot)
            {
                bShot = true;
                ShootAt(at);
            }
        }
    }

    // On a client: a shot at the runner, told to the server as a message of this copy. It reaches
    // the server's runner in OnMessage, with the player who sent it.
    public void ShootAt(Vector at)
    {
        MessageNew(1);
        MessagePackFloat(at.fX);
        MessageSend(0);  // mode 0 on a client: to its server
        // A chat line needs no object: a free message to every connected peer, which for a
        // client is its server (the host and the port are not read for kind 2).
        FreeMessageNew(1);
        FreeMessagePackString("I shot at the runner");
        FreeMessageSend(2, null, 0);
    }

    public void OnMessage()  // on the server: a client's message to this runner
    {
        if (MessageGetId() == 1)
            LogLine("MyRunner: player " + MessageGetSenderId() + " shot at x " + Math.round(MessageUnPackFloat()));
    }
}
