// The movement models as a game sets them up, for the guide's table of what each does and does
// not do: a floor whose triangles are its collision and report contacts against it (collision
// type 2), a plain floor (type 1) beside it, a post met as a cylinder, and movers of mass 1 with
// an ellipsoid 20 high whose bottom is their position, each set up as its words say; and where
// each has come to, with its speeds, as numbers.
public class MovementTable
{
    static WorldMover Make(Module level, String name, String mesh, float x, float y, float z)
    {
        WorldMover object = (WorldMover) level.CreateObjectNoInit("WorldMover");
        object.MeshName = mesh;
        object.InitObject();
        object.SetName(name);
        object.SetPosition(new Vector(x, y, z));
        object.ActivateOnModule();
        return object;
    }

    // The floor spans x and z from -1000 to 1000 at y 0, the plain floor x from 2000 to 4000; the
    // post stands at (800, 0, 0), 50 round and 40 high.
    public static void Lay(Module level)
    {
        WorldMover floor = Make(level, "floor", "floor.3da", 0.0f, 0.0f, 0.0f);
        floor.SetCollType(2);
        floor.SetCollHandler(0x200);
        WorldMover plain = Make(level, "plain", "floor.3da", 3000.0f, 0.0f, 0.0f);
        plain.SetCollType(1);
        plain.SetCollHandler(0x200);
        WorldMover post = Make(level, "post", "cube.3da", 800.0f, 0.0f, 0.0f);
        post.SetEllipsoid(50.0f, 40.0f, 20.0f);
        post.SetCollHandler(0x200);
    }

    // The words: "still" SetSpeed(0, 0, 0), "along" a speed of 10 along +z, "kicked" 50 along +z,
    // "mass2" a mass of 2, "faster" a maximum fall speed of 1000, "bouncing" the bounce response,
    // "centred" an ellipsoid round the position (SetEllipsoid(10, 20, 0)) in place of one above it,
    // "plain" a ControlObject, which has no mesh and no shape, in place of a mesh object.
    public static void Mover(Module level, String name, int type, float x, float y, float z, String words)
    {
        ControlObject mover;
        if (words.contains("plain"))
        {
            mover = (ControlObject) level.CreateObject("WorldProbe");
            mover.SetName(name);
            mover.SetPosition(new Vector(x, y, z));
            mover.ActivateOnModule();
        }
        else
        {
            WorldMover meshed = Make(level, name, "cube.3da", x, y, z);
            meshed.SetEllipsoid(10.0f, 20.0f, words.contains("centred") ? 0.0f : 10.0f);
            mover = meshed;
        }
        mover.SetMass(words.contains("mass2") ? 2.0f : 1.0f);
        mover.SetCollHandler(0x200);
        mover.SetPhysicsType(type);
        if (words.contains("still"))
            mover.SetSpeed(new Vector(0.0f, 0.0f, 0.0f));
        if (words.contains("along"))
            mover.SetSpeed(new Vector(0.0f, 0.0f, 10.0f));
        if (words.contains("kicked"))
            mover.SetSpeed(new Vector(0.0f, 0.0f, 50.0f));
        if (words.contains("faster"))
            mover.SetMaxFallSpeed(new Vector(0.0f, -1000.0f, 0.0f));
        if (words.contains("bouncing"))
            mover.SetCollAction(0x20);
    }

    // "x y z, speed x y z, fall x y z": the position, GetSpeed and GetFallSpeed, which only a
    // walker of type 5 has (null for the others).
    public static String Report(Module level, String name)
    {
        ControlObject mover = (ControlObject) level.GetObjectByName(name);
        Vector at = mover.GetPosition();
        Vector speed = mover.GetSpeed();
        String text = at.fX + " " + at.fY + " " + at.fZ + ", speed " + speed.fX + " " + speed.fY + " " + speed.fZ;
        Vector fall = mover.GetFallSpeed();
        if (fall != null)
            text += ", fall " + fall.fX + " " + fall.fY + " " + fall.fZ;
        return text;
    }
}
