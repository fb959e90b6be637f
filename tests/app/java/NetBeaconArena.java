// The level of the network latency benchmark, on both sides. On the server, once a client has
// joined, it makes the beacon and, after two seconds for the spawn to settle, stamps it once a
// frame. On the client it puts the beacon among the level's frame objects once it has come, so
// that the beacon looks at its stamp in the frame's update, right after what arrived is taken in;
// and it hears that the server has gone.
public class NetBeaconArena extends Module
{
    static final int nStamps = 600;
    static final long nFrameNanos = 1000000000L / 60;
    static long nNextFrame = 0;

    boolean bJoined = false;
    boolean bDone = false;
    boolean bServerDown = false;
    NetBeacon beacon = null;
    int nFrames = 0;
    int nStamp = 0;

    // Holds the frame to 60 a second: each frame starts a sixtieth of a second after the last.
    public static void Pace()
    {
        long now = System.nanoTime();
        if (nNextFrame == 0 || now - nNextFrame > nFrameNanos)
            nNextFrame = now;
        nNextFrame += nFrameNanos;
        long wait = nNextFrame - now;
        try
        {
            Thread.sleep(wait / 1000000, (int) (wait % 1000000));
        }
        catch (InterruptedException e)
        {
        }
    }

    public void OnHostJoinGame(int id)
    {
        if (id != 0)
            bJoined = true;
    }

    public void OnServerDown()
    {
        bServerDown = true;
    }

    public void OnFrame()
    {
        if (IAmServer() != 1)
        {
            GameObject[] seen = beacon == null ? GetObjectsOfClass("NetBeacon") : null;
            if (seen != null && seen.length == 1)
            {
                beacon = (NetBeacon) seen[0];
                beacon.ActivateOnModule();
            }
            return;
        }
        if (!bJoined || bDone)
            return;
        if (beacon == null)
        {
            beacon = (NetBeacon) CreateObject("NetBeacon");
            return;
        }
        if (++nFrames < 120)
            return;
        if (nStamp == nStamps)
        {
            bDone = true;
            return;
        }
        beacon.iStamp = ++nStamp;
        LogLine("set " + nStamp + " " + System.nanoTime());
    }
}
