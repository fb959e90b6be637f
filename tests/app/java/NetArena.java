// The level of the two-process network test, on both sides. On the server, once a client has
// joined, it makes three runners and, once the client says it has them, moves them a step a frame
// along known paths, deletes one and sends a message on another; on the client it watches the
// runners arrive, move and go, checks each position against the step that came with it, and says
// when it has seen everything.
public class NetArena extends Module
{
    static final int nRunners = 3;
    static final int nLastStep = 120;
    static final int nDeleteStep = 40;
    static final int nMessageStep = 50;
    static final int nDeleted = 2;

    boolean bJoined = false;
    NetRunner[] runners = null;
    int nStep = 0;
    int nBeatFrames = 0;
    boolean bConverged = false;
    boolean bClientDone = false;
    boolean bBye = false;
    boolean bClientLeft = false;
    boolean bClientReady = false;
    boolean bSaidReady = false;
    NetRunner heartbeatRunner = null;

    // Where runner index is at step: the same float arithmetic on both sides.
    public static Vector Where(int index, int step)
    {
        return new Vector(index * 100.0f + step * 1.5f, step * 0.25f, -index * 50.0f);
    }

    public void OnHostJoinGame(int id)
    {
        LogLine("NetArena: join " + id);
        if (id != 0)
            bJoined = true;
    }

    public void OnHostLeftGame(int id)
    {
        LogLine("NetArena: left " + id);
        bClientLeft = true;
    }

    public void OnServerDown()
    {
        LogLine("client: server down");
        bBye = true;
    }

    public void OnFrame()
    {
        if (IAmServer() == 1)
            ServerFrame();
        else
            ClientFrame();
    }

    void ServerFrame()
    {
        if (!bJoined)
            return;
        if (runners == null)
        {
            runners = new NetRunner[nRunners];
            for (int i = 0; i < nRunners; ++i)
            {
                runners[i] = (NetRunner) CreateObject("NetRunner");
                runners[i].iNumber = i + 1;
                runners[i].Place(0);
            }
            LogLine("server: " + nRunners + " runners made");
            return;
        }
        if (!bClientReady)
            return;
        if (nStep >= nLastStep)
        {
            // A heartbeat: something to confirm, so that a vanished client's link dies.
            if (++nBeatFrames % 100 == 0)
                ++runners[0].iBeat;
            return;
        }
        ++nStep;
        for (NetRunner runner : runners)
            if (runner != null)
                runner.Place(nStep);
        if (nStep == nDeleteStep)
        {
            LogLine("server: runner with net id " + runners[nDeleted].GetNetId() + " deleted");
            runners[nDeleted].delete();
            runners[nDeleted] = null;
        }
        if (nStep == nMessageStep)
            runners[0].Say(1, nStep, "from the server");
        if (nStep == nLastStep)
            LogLine("server: last step " + nStep);
    }

    void ClientFrame()
    {
        // A heartbeat: something for the server to confirm, so that a link the server has
        // dropped is found dead here too.
        if (bSaidReady && heartbeatRunner != null && ++nBeatFrames % 100 == 0)
            heartbeatRunner.Say(8, nBeatFrames, "beat");
        if (bConverged)
            return;
        GameObject[] seen = GetObjectsOfClass("NetRunner");
        int atEnd = 0;
        int known = 0;
        NetRunner first = null;
        for (GameObject object : seen)
        {
            NetRunner runner = (NetRunner) object;
            runner.Check();
            if (runner.iStep == nLastStep)
                ++atEnd;
            if (runner.iNumber == 1)
                first = runner;
            if (runner.iNumber != 0)
                ++known;
        }
        if (!bSaidReady && known == nRunners && first != null)
        {
            bSaidReady = true;
            heartbeatRunner = first;
            first.Say(7, 0, "ready");
        }
        if (atEnd == nRunners - 1 && seen.length == nRunners - 1 && NetRunner.bDeletedSeen && NetRunner.bMessageSeen
            && first != null)
        {
            bConverged = true;
            LogLine("client: converged at step " + nLastStep + " with " + seen.length + " runners");
            first.Say(9, nLastStep, "converged");
        }
    }
}
