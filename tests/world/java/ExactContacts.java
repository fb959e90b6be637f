// Movers that touch what they meet exactly where a step begins or ends, as a game sets them up:
// posts met as cylinders (a mesh object's default collision type 0), a floor whose triangles
// report contacts against it (collision type 2), and movers of mass 1 with an ellipsoid 10 round
// and 20 high whose bottom is their position, each with its own post.
public class ExactContacts
{
    // A mesh object of the level, told of each contact with the other object.
    static WorldMover Make(Module level, String name, String mesh, float x, float y, float z)
    {
        WorldMover object = MovementTable.Make(level, name, mesh, x, y, z);
        object.SetCollHandler(0x200);
        return object;
    }

    // A post 50 round and 40 high standing on (x, 0, z), from y 0 to 40; "trigger" makes it one
    // that movers are told of and pass.
    public static void Post(Module level, float x, float z, boolean trigger)
    {
        WorldMover post = Make(level, "post", "cube.3da", x, 0.0f, z);
        post.SetEllipsoid(50.0f, 40.0f, 20.0f);
        if (trigger)
            post.SetCollFlags(0x20000);
    }

    // A floor of triangles spanning x and z 1000 either side of (x, 0, z).
    public static void Floor(Module level, float x, float z)
    {
        Make(level, "floor", "floor.3da", x, 0.0f, z).SetCollType(2);
    }

    // A mover of physics type 3 (a walker without gravity, moving by its speed) or 4 (a ball under
    // gravity) at a speed; "stop" gives it the stop response in place of the default slide.
    public static void Mover(Module level, String name, int type, float x, float y, float z, float vx, float vy,
                             float vz, boolean stop)
    {
        WorldMover mover = Make(level, name, "cube.3da", x, y, z);
        mover.SetEllipsoid(10.0f, 20.0f, 10.0f);
        mover.SetMass(1.0f);
        mover.SetPhysicsType(type);
        mover.SetSpeed(new Vector(vx, vy, vz));
        if (stop)
            mover.SetCollAction(0x00);
    }
}
