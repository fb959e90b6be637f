// Game code the world tests run: sequences of natives, answered as text.
public class WorldScript
{
    static String V(Vector v)
    {
        if (v == null)
            return "null";
        return Math.round(v.fX * 1000) / 1000.0f + "," + Math.round(v.fY * 1000) / 1000.0f + ","
            + Math.round(v.fZ * 1000) / 1000.0f;
    }

    static String Hex(int value)
    {
        return Integer.toHexString(value);
    }

    // Flags, the collision word, speeds, angles and positions through a parent.
    public static String SettersAndGetters(Module level)
    {
        StringBuilder out = new StringBuilder();
        ControlObject o = (ControlObject) level.CreateObject("WorldProbe");
        out.append("flags ").append(Hex(o.GetFlags())).append(" coll ").append(Hex(o.GetCollFlags()));
        out.append(" clear1 ").append(o.IsClearFlag(0x1)).append(" clearAll ").append(o.IsClearFlag(0x3029));
        o.SetFlag(0x100);
        out.append(" set100 ").append(o.IsSetFlag(0x100));
        o.ClearFlag(0x1);
        out.append(" -> ").append(Hex(o.GetFlags()));
        o.SetFlags(5);
        out.append(" -> ").append(Hex(o.GetFlags()));
        o.SetCollAction(0x20);
        out.append(" | action ").append(Hex(o.GetCollFlags()));
        o.SetCollHandler(0x300);
        out.append(" handler ").append(Hex(o.GetCollFlags()));
        o.ReplaceCollFlags(0x5000);
        out.append(" group ").append(Hex(o.GetCollFlags()));
        o.SetCollFlags(0x100000);
        o.ClearCollFlags(0x100);
        out.append(" flags ").append(Hex(o.GetCollFlags()));
        o.SetCollType(3);
        out.append(" type ").append(Hex(o.GetCollFlags()));
        o.SetAngSpeed(90);
        out.append(" | ang ").append(Math.round(o.GetAngSpeed() * 1000) / 1000.0f);
        o.SetSpeed(new Vector(0, 0, 0));
        out.append(" speed0 ").append(V(o.GetSpeed()));
        o.SetSpeed(new Vector(3, 4, 0));
        out.append(" speed ").append(V(o.GetSpeed())).append(" value ").append(o.GetSpeedValue());
        o.SetMass(7);
        out.append(" mass ").append(o.GetMass());

        ControlObject parent = (ControlObject) level.CreateObject("WorldProbe");
        parent.SetPosition(new Vector(100, 0, 0));
        parent.RotateLocal(new Vector(0, 1, 0), 90);
        o.AttachAsChildTo(parent);
        o.SetPosition(new Vector(10, 5, 0));
        out.append(" | child ").append(V(o.GetPosition()));
        out.append(" local ").append(V(parent.VectorWorldToLocal(new Vector(0, 0, -1))));
        o.DetachFromParentAndKeepWorldPos();
        out.append(" detached ").append(V(o.GetPosition()));
        out.append(" fall ").append(V(o.GetFallSpeed()));
        Vector motion = new Vector(1, 2, 3);
        out.append(" free ").append(o.MoveByEllipsoid(motion)).append(" ").append(V(motion)).append(" at ")
            .append(V(o.GetPosition()));
        return out.toString();
    }

    // An object scaled, turned or flipped in its own frame stays where it is; its axes change.
    public static String LocalTransforms(Module level)
    {
        StringBuilder out = new StringBuilder();
        ControlObject o = (ControlObject) level.CreateObject("WorldProbe");
        o.SetPosition(new Vector(100, 0, 0));
        o.SetScale(new Vector(2, 2, 2));
        out.append("scaled at ").append(V(o.GetPosition())).append(" x to ")
            .append(V(o.VectorLocalToWorld(new Vector(1, 0, 0))));
        o.SetScale(new Vector(0.5f, 0.5f, 0.5f));
        o.RotateLocal(new Vector(0, 1, 0), 90);
        out.append(" | turned at ").append(V(o.GetPosition())).append(" forward ").append(V(o.GetForwardVector()));
        ControlObject f = (ControlObject) level.CreateObject("WorldProbe");
        f.SetPosition(new Vector(100, 50, 0));
        f.FlipYLocal(true);
        out.append(" | flipped at ").append(V(f.GetPosition())).append(" x to ")
            .append(V(f.VectorLocalToWorld(new Vector(1, 0, 0)))).append(" y to ")
            .append(V(f.VectorLocalToWorld(new Vector(0, 1, 0))));
        return out.toString();
    }

    // A camera looking straight down, given the world's up vector twice, then one across its
    // direction: its right axis each time.
    public static String TopDownCamera(Camera camera)
    {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < 2; ++i)
        {
            camera.FromForwardUpPos(new Vector(0, -1, 0), new Vector(0, 1, 0), new Vector(0, 500, 0));
            out.append(V(camera.GetRightVector())).append(" ");
        }
        camera.FromForwardUpPos(new Vector(0, -1, 0), new Vector(0, 0, 1), new Vector(0, 500, 0));
        return out.append(V(camera.GetRightVector())).toString();
    }

    // Natives on an object Java has deleted answer 0, false or null.
    public static String AfterDelete(Module level)
    {
        ControlObject o = (ControlObject) level.CreateObject("WorldProbe");
        o.SetName("gone");
        o.delete();
        o.SetFlags(0x7);
        o.SetPosition(new Vector(1, 1, 1));
        return o.GetFlags() + " " + o.GetCollFlags() + " " + V(o.GetPosition()) + " " + o.IsSetFlag(0x7) + " "
            + o.AttachSound("x.wav") + " " + o.GetName() + " " + V(o.GetForwardVector()) + " " + o.GetMass();
    }

    // Objects of every engine type made through the factory natives, found by name and radius,
    // and deleted.
    public static String Factory(Module level)
    {
        StringBuilder out = new StringBuilder();
        String[] classes = {"WorldPlain", "WorldModule", "WorldCamera", "WorldProbe"};
        GameObject[] made = new GameObject[classes.length];
        for (int i = 0; i < classes.length; ++i)
        {
            made[i] = level.CreateObject(classes[i]);
            made[i].SetName("made" + i);
            out.append(classes[i]).append(made[i] != null ? " made; " : " missing; ");
        }
        int id = level.GetClassID("WorldProbe");
        out.append("same id ").append(id == level.GetClassID("WorldProbe"));
        ControlObject near = (ControlObject) level.CreateObject(id);
        near.SetName("near");
        ControlObject edge = (ControlObject) level.CreateObject("WorldProbe");
        edge.SetName("edge");
        level.AddControlObject((ControlObject) made[3]);
        level.AddControlObject(near);
        level.AddControlObject(edge);
        ((ControlObject) made[3]).SetPosition(new Vector(500, 0, 500));
        near.SetPosition(new Vector(599.9f, 0, 500));
        edge.SetPosition(new Vector(600, 0, 500));
        out.append("; by name ").append(level.GetObjectByName("made2") == made[2]);
        out.append(" of class ").append(level.GetObjectsOfClass("WorldProbe").length);
        out.append(" from ControlObject ").append(level.GetObjectsFromClass("ControlObject").length);
        out.append(" of ControlObject ").append(level.GetObjectsOfClass("ControlObject").length);
        out.append(" of nothing ").append(level.GetObjectsOfClass("NoSuchClass").length);
        ControlObject[] around = ((ControlObject) made[3]).GetObjectsInRadiusOfClass(100, "WorldProbe");
        out.append("; around ").append(around.length).append(" ").append(around.length > 0 ? around[0].GetName() : "");
        ControlObject[] atPoint = level.GetObjectsInRadiusFromClass(new Vector(500, 0, 500), 100, "ControlObject");
        out.append(" at point ").append(atPoint.length);
        out.append(" unknown ").append(level.GetObjectsInRadiusOfClass(new Vector(0, 0, 0), 1e6f, "Nope").length);
        out.append(" bad id ").append(level.CreateObject(level.GetClassID("NoSuchClass")));
        for (GameObject object : made)
            object.delete();
        near.delete();
        edge.delete();
        out.append("; after delete ").append(level.GetObjectByName("made3")).append(" ")
            .append(level.GetObjectsOfClass("WorldProbe").length);
        return out.toString();
    }

    // A level's sky read from an empty sky chunk, as Java sees it.
    public static String Sky(Module level)
    {
        String before = V(level.SkyGetColor());
        level.SkySetColor(0.25f, 0.5f, 0.75f);
        return before + " -> " + V(level.SkyGetColor()) + " sun " + V(level.SkyGetSunDir());
    }

    // A grid of 5 x 5 cells, then one of 5001 x 5001, which is refused.
    public static String Grids(Module level)
    {
        level.InitGrid(8000.0f, 1000.0f, 8000.0f);
        level.InitGrid(10000000.0f, 1000.0f, 10000000.0f);
        return "done";
    }

    // What two natives whose descriptions were wrong do: "mine" lives in this level, "stray" in
    // another one.
    public static String Described(Module level)
    {
        GameObject mine = level.GetObjectByName("mine");
        GameObject stray = level.GetObjectByName("stray");
        String before = stray.GetModule().GetName();
        mine.AcquireObjectModule(stray);
        return "stray in " + before + " -> " + stray.GetModule().GetName() + ", water " + level.GetWaterLevel();
    }

    public static String Rotate(GameObject any)
    {
        return V(any.RotateVector(new Vector(1, 0, 0), 90, new Vector(0, 0, 5))) + " "
            + V(any.RotateVector(new Vector(1, 2, 3), 45, new Vector(0, 0, 0)));
    }

    static String Made(GameObject made)
    {
        return made == null ? "null" : "made";
    }

    // Objects that delete themselves while CreateObject makes them come back as null, at every
    // step of their creation; one made without initialisation and deleted by its own OnCreate
    // through InitObject answers as a deleted object.
    public static String DyingCreations(Module level)
    {
        StringBuilder out = new StringBuilder();
        String[] stages = {"constructor", "SetDefaultAttributes", "OnCreate"};
        for (String stage : stages)
        {
            WorldDying.stage = stage;
            WorldDying.dying = WorldDying.made;
            out.append(stage).append(": ").append(Made(level.CreateObject("WorldDying"))).append("; ");
        }
        WorldDying.stage = "OnCreate";
        WorldDying.dying = WorldDying.made;
        out.append("by id: ").append(Made(level.CreateObject(level.GetClassID("WorldDying")))).append("; ");
        WorldDying.dying = WorldDying.made;
        out.append("net: ").append(Made(level.CreateObjectNet("WorldDying", 3))).append("; ");
        WorldDying.dying = WorldDying.made;
        ControlObject later = (ControlObject) level.CreateObjectNoInit("WorldDying");
        out.append("no init: ").append(Made(later));
        later.SetName("later");
        later.InitObject();
        out.append(", after InitObject ").append(later.GetName()).append(" ").append(later.GetFlags()).append("; ");
        for (String stage : new String[] {"SetDefaultAttributes", "OnCreate"})
        {
            WorldDyingModule.stage = stage;
            out.append("module ").append(stage).append(": ").append(Made(level.CreateObject("WorldDyingModule")))
                .append("; ");
        }
        WorldDyingModule.stage = "";
        WorldDying.stage = "";
        out.append("left ").append(level.GetObjectsOfClass("WorldDying").length).append(" ")
            .append(level.GetObjectsOfClass("WorldDyingModule").length);
        return out.toString();
    }

    // LoadModule of "dying.mod", whose level deletes itself while it is made.
    public static String LoadDyingModule(GameObject any)
    {
        return Made(any.LoadModule("dying.mod"));
    }

    // A null name matches no object, not every object without a name.
    // An up vector along the forward one, twice, then one across it: the right and forward rows.
    public static String UpAlongForward(ControlObject object)
    {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < 2; ++i)
        {
            object.FromUpForwardPos(new Vector(0, 1, 0), new Vector(0, 2, 0), new Vector(1, 2, 3));
            out.append(V(object.GetRightVector())).append(" ").append(V(object.GetForwardVector())).append(" ");
        }
        object.FromUpForwardPos(new Vector(0, 1, 0), new Vector(0, 0, 1), new Vector(1, 2, 3));
        return out.append(V(object.GetRightVector())).append(" ").append(V(object.GetForwardVector())).toString();
    }

    // Track cameras asked of CreateObject, and the objects of no class around a point.
    public static String NoTrackCameraNoClass(Module level)
    {
        Vector centre = new Vector(0, 0, 0);
        return level.CreateObject("TrackCamera") + " " + level.CreateObjectNoInit("TrackCamera") + " "
            + level.GetObjectsInRadiusOfClass(centre, 100.0f, null).length + " "
            + level.GetObjectsInRadiusFromClass(centre, 100.0f, null).length;
    }

    public static String NullNames(Module level)
    {
        level.CreateObject("WorldPlain");
        return level.GetObjectByName(null) + " " + level.GetObjectsByName(null).length + " "
            + level.GetObjectsByName("").length + " " + (level.GetObjectByName("") != null);
    }
}
