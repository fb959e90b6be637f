// Game code that asks the world geometric questions: traces, line of sight, the terrain, the
// block-move switches and paths, answered as text.
public class WorldPhysics
{
    static String V(Vector v)
    {
        return WorldMover.V(v);
    }

    static String C(Collision c, Vector end)
    {
        if (c == null)
            return "null (end " + V(end) + ")";
        return (c.Obstacle == null ? "no object" : c.Obstacle.GetName()) + " at " + V(end) + " distance "
            + Math.round(c.fDistance * 100) / 100.0f + " normal " + V(c.vNormal) + " element " + c.ObstacleElement;
    }

    static Vector Start()
    {
        return new Vector(-10.0f, 0.0f, 0.0f);
    }

    static Vector End()
    {
        return new Vector(20.0f, 0.0f, 0.0f);
    }

    // A, B and C stand on the x axis at 5, 10 and 2; C lacks flag 0x8; B has 0x100.
    public static String Traces(Module level)
    {
        StringBuilder out = new StringBuilder();
        ControlObject a = (ControlObject) level.GetObjectByName("A");
        ControlObject b = (ControlObject) level.GetObjectByName("B");
        Vector end = End();
        out.append("objects: ").append(C(level.TraceObjects(Start(), end), end));
        end = End();
        out.append(" | exclude A: ").append(C(level.TraceObjectsExclude(Start(), end, a), end));
        end = End();
        out.append(" | flags 0x100: ").append(C(level.TraceObjectsWithFlags(Start(), end, 0x100), end));
        end = End();
        out.append(" | flags 0x100 without B: ")
            .append(C(level.TraceObjectsWithFlagsExclude(Start(), end, b, 0x100), end));
        end = new Vector(20.0f, 50.0f, 0.0f);
        out.append(" | above: ").append(C(level.TraceObjects(new Vector(-10.0f, 50.0f, 0.0f), end), end));
        end = End();
        out.append(" | terrain: ").append(C(level.TraceTerrain(Start(), end), end));
        end = End();
        out.append(" | trees: ").append(C(level.TraceTrees(Start(), end), end));
        return out.toString();
    }

    // A cube D stands at (0, 0, 500): a trace from either side meets the face that side faces.
    public static String FarSide(Module level)
    {
        Vector end = new Vector(0.0f, 0.0f, 0.0f);
        String down = C(level.TraceObjects(new Vector(0.0f, 0.0f, 900.0f), end), end);
        end = new Vector(0.0f, 0.0f, 900.0f);
        return "from +z: " + down + " | from -z: " + C(level.TraceObjects(new Vector(0.0f, 0.0f, 0.0f), end), end);
    }

    // What a trace of huge coordinates answers, every float as it stands.
    static String Raw(Collision c, Vector end)
    {
        String at = end.fX + "," + end.fY + "," + end.fZ;
        return c == null ? "null (end " + at + ")" : c.Obstacle.GetName() + " at " + at + " distance " + c.fDistance;
    }

    // A cube E stands at (-500, 0, 500), beside the diagonal through the origin; A at (5, 0, 0).
    public static String Huge(Module level)
    {
        Vector end = new Vector(1e30f, 1e30f, 1e30f);
        String out = "1e30: " + Raw(level.TraceObjects(new Vector(-1e30f, -1e30f, -1e30f), end), end);
        end = new Vector(1e9f, 0.0f, 0.0f);
        out += " | 1e9: " + Raw(level.TraceObjects(new Vector(-1e9f, 0.0f, 0.0f), end), end);
        ControlObject a = (ControlObject) level.GetObjectByName("A");
        ControlObject e = (ControlObject) level.GetObjectByName("E");
        return out + " | sight: "
            + a.CheckTraceAbsolute(e, new Vector(-500.0f, 0.0f, -1e30f), new Vector(-500.0f, 0.0f, 1e30f));
    }

    // The eye stands at -10; B is seen unless A stands between.
    public static String Sight(Module level)
    {
        ControlObject eye = (ControlObject) level.GetObjectByName("eye");
        ControlObject b = (ControlObject) level.GetObjectByName("B");
        return "B " + eye.CheckTrace(b, null, null) + ", absolute "
            + eye.CheckTraceAbsolute(b, new Vector(10.0f, 0.0f, -20.0f), new Vector(10.0f, 0.0f, 0.0f));
    }

    public static String Terrain(Module level)
    {
        return "height " + level.TerrainHeight(10.0f, 10.0f) + " size " + V(level.GetTerrainSize());
    }

    static String Path(Vector[] path)
    {
        if (path == null)
            return "null";
        StringBuilder out = new StringBuilder(path.length + ":");
        for (Vector v : path)
            out.append(" ").append(V(v));
        return out.toString();
    }

    public static String Paths(Module level)
    {
        StringBuilder out = new StringBuilder();
        out.append("without map: ").append(Path(level.FindPath(new Vector(5, 2, 5), new Vector(55, 2, 5))));
        level.SetPathMap("missing.pfm");
        level.SetPathMap("map.pfm");
        level.ConfigurePathFinder(20, false, false);
        out.append(" | open: ").append(Path(level.FindPath(new Vector(5, 2, 5), new Vector(55, 2, 5))));
        out.append(" | same cell: ").append(Path(level.FindPath(new Vector(1, 2, 1), new Vector(9, 3, 9))));
        out.append(" | no start: ").append(Path(level.FindPath(new Vector(Float.NaN, 0, 0), new Vector(9, 3, 9))));
        level.ConfigurePathFinder(20, false, true);
        out.append(" | straight: ").append(Path(level.FindPath(new Vector(5, 2, 5), new Vector(55, 7, 5))));
        return out.toString();
    }

    public static String Switches(Module level)
    {
        level.TerrainBlocksMove(false);
        level.TreesBlockMove(false);
        level.ObjectsBlockMove(true);
        Module other = level.LoadModule("other.mod");
        String text = "loaded " + (other != null);
        if (other != null)
            other.delete();
        return text;
    }

    // The mover sweeps its ellipsoid towards the post: the motion achieved comes back.
    public static String Move(WorldMover mover)
    {
        Vector motion = new Vector(10.0f, 0.0f, 0.0f);
        boolean free = mover.MoveByEllipsoid(motion);
        return "free " + free + " moved " + V(motion) + " at " + V(mover.GetPosition());
    }

    // The car drives for a second in steps of 0.04 s with its front wheels turned 10 degrees.
    public static String Drive(WorldMover car)
    {
        car.SetPhysicsType(2);
        car.SetFrictionWheels(100.0f);
        car.SetFrictionWheels2(100.0f);
        car.SetSpeedValue(200.0f);
        car.SetWheelsAngle(10.0f);
        for (int i = 0; i < 25; ++i)
            car.UpdatePhysics(0.04f);
        return "type " + car.GetPhysicsActive() + " at " + V(car.GetPosition());
    }

    // The demo's car set down as a game sets one: mass 1000, physics type 2. Its speed value is
    // the control object's default until the game gives one.
    public static String SetDown(WorldMover car)
    {
        car.SetMass(1000.0f);
        car.SetPhysicsType(2);
        return "type " + car.GetPhysicsActive() + " speed " + car.GetSpeedValue();
    }

    public static String DriveOff(WorldMover car)
    {
        car.SetSpeedValue(100.0f);
        return "speed " + car.GetSpeedValue();
    }

    public static String Park(WorldMover car)
    {
        car.SetSpeedValue(0.0f);
        return "speed " + car.GetSpeedValue();
    }

    // A ballistic object of mass 1 at rest, stepped once by Java while the level would not step it.
    public static String Fall(WorldMover ball)
    {
        ball.SetPhysicsType(4);
        ball.SetMass(1.0f);
        ball.SetSpeed(new Vector(0.0f, 0.0f, 0.0f));
        ball.SetPhysicsActive(false);
        ball.UpdatePhysics(0.1f);
        return "active " + ball.GetPhysicsActive() + " at " + V(ball.GetPosition()) + " speed " + V(ball.GetSpeed())
            + " value " + ball.GetSpeedValue();
    }

    // The figure gets its ragdoll and a blow in the back, which runs it for half a second.
    public static String Hit(WorldMover figure)
    {
        figure.EnableRendering(true);
        figure.PhysicsCreate(0.0f);
        figure.PhysicsHit((byte) 1, new Vector(0.0f, 110.0f, 0.0f), new Vector(0.0f, 0.0f, 1.0f), 300.0f, 0.5f);
        return "head at " + V(figure.GetElementPos(figure.GetElementID("Bip01 Head")));
    }

    static boolean Finite(Vector v)
    {
        return Float.isFinite(v.fX) && Float.isFinite(v.fY) && Float.isFinite(v.fZ);
    }

    // Where the figure stands and whether its head is finite and with it (within 500 units).
    public static String Where(WorldMover figure)
    {
        Vector at = figure.GetPosition();
        Vector head = figure.GetElementPos(figure.GetElementID("Bip01 Head"));
        if (!Finite(at) || !Finite(head))
            return "not finite: at " + at.fX + "," + at.fY + "," + at.fZ + " head " + head.fX + "," + head.fY + ","
                + head.fZ;
        float dx = head.fX - at.fX, dy = head.fY - at.fY, dz = head.fZ - at.fZ;
        return "at " + V(at) + " head " + (dx * dx + dy * dy + dz * dz < 500.0f * 500.0f ? "with it" : "away");
    }

    // Blows only a float holds, by the figure's name: E25 an explosion of 1e25, E38 of 3e38, H30 a
    // hit of 1e30; the ragdoll runs 12 s.
    public static String Overload(WorldMover figure)
    {
        figure.EnableRendering(true);
        figure.PhysicsCreate(0.0f);
        Vector chest = new Vector(figure.GetPosition().fX, 130.0f, -50.0f);
        String name = figure.GetName();
        if (name.equals("E25"))
            figure.PhysicsExplosion(chest, 1e25f, 0.05f, 300.0f);
        else if (name.equals("E38"))
            figure.PhysicsExplosion(chest, 3e38f, 0.05f, 300.0f);
        else
            figure.PhysicsHit((byte) 1, new Vector(figure.GetPosition().fX, 110.0f, 0.0f), new Vector(0.0f, 0.0f, 1.0f),
                1e30f, -1.0f);
        return Where(figure);
    }

    // Switched off and put back where it stood.
    public static String PutBack(WorldMover figure)
    {
        figure.PhysicsOff();
        figure.SetPosition(new Vector(figure.GetName().equals("H30") ? 2000.0f : 1000.0f, 0.0f, 0.0f));
        return Where(figure);
    }
}
