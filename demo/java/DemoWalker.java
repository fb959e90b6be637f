// The demo's walker: it asks the level's path map for a way to its goal and walks it as a falling
// walker (physics type 5) on the ground. It aims at every other point of the path, turning
// towards it every frame, so it cuts the corners and slides along the walls it brushes.
public class DemoWalker extends MeshObject
{
    static final float fSpeed = 600.0f;
    static final int nStride = 2;
    static final float fReach = 40.0f;

    Vector[] path;
    int nNext;

    public void OnCreate()
    {
        EnableRendering(true);
    }

    static String Text(Vector v)
    {
        return "(" + Math.round(v.fX) + ", " + Math.round(v.fY) + ", " + Math.round(v.fZ) + ")";
    }

    // The way along the ground from where it stands to p, of unit length.
    Vector Towards(Vector p)
    {
        Vector at = GetPosition();
        float x = p.fX - at.fX, z = p.fZ - at.fZ;
        float length = (float) Math.sqrt(x * x + z * z);
        return length > 0.001f ? new Vector(x / length, 0.0f, z / length) : GetForwardVector();
    }

    public void WalkTo(Vector goal)
    {
        // An upright ellipsoid 110 wide and 100 tall standing on its origin.
        SetEllipsoid(55.0f, 100.0f, 50.0f);
        SetMass(1.0f);
        SetMaxAngSpeed(360.0f);
        path = FindPath(GetPosition(), goal);
        if (path == null || path.length < 2)
        {
            LogLine("DemoWalker: no way from " + Text(GetPosition()) + " to " + Text(goal));
            return;
        }
        LogLine("DemoWalker: a path of " + path.length + " points from " + Text(GetPosition()) + " to "
                + Text(path[path.length - 1]));
        SetPhysicsType(5);
        nNext = Math.min(nStride, path.length - 1);
        Vector way = Towards(path[nNext]);
        SetDir(way);
        SetSpeed(new Vector(way.fX * fSpeed, 0.0f, way.fZ * fSpeed));
        SetDestination(path[nNext], fReach);
    }

    public void OnFrame()
    {
        if (path != null && nNext < path.length)
            SetDestDir(Towards(path[nNext]));
    }

    public void OnDestinationPos()
    {
        if (nNext == path.length - 1)
        {
            nNext = path.length;
            SetSpeed(new Vector(0.0f, 0.0f, 0.0f));
            LogLine("DemoWalker: arrived at " + Text(GetPosition()));
            return;
        }
        nNext = Math.min(nNext + nStride, path.length - 1);
        if (nNext % 10 == 0)
            LogLine("DemoWalker: on to point " + nNext + " of " + path.length + ", at " + Text(GetPosition()));
        SetDestDir(Towards(path[nNext]));
        SetDestination(path[nNext], fReach);
    }
}
