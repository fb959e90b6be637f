// A mesh object as a game would write one: it records its animation handlers and, when told,
// deletes itself or another object from inside one.
public class WorldMesh extends MeshObject
{
    public static GameObject deleteOnCycle;
    public static GameObject deleteOnEnd;
    public static boolean deleteSelfOnEnd;

    public void SetDefaultAttributes()
    {
        MeshName = "arm.3da";
    }

    public void OnCreate()
    {
        Recorder.Add("OnCreate " + GetName() + " frames " + GetNumFrames());
        // An object of the level file starts its animation when it is made.
        if (GetName().equals("loaded"))
            Recorder.Add("plays " + PlayAnim("Arm", "swing", 0));
    }

    public void OnAnimEnd(int handle)
    {
        Recorder.Add("OnAnimEnd " + handle);
        if (deleteSelfOnEnd)
        {
            deleteSelfOnEnd = false;
            delete();
            Recorder.Add("deleted itself");
        }
        else if (deleteOnEnd != null)
        {
            GameObject doomed = deleteOnEnd;
            deleteOnEnd = null;
            doomed.delete();
            Recorder.Add("deleted another");
        }
    }

    public void OnAnimCycle(int handle, int cycles)
    {
        Recorder.Add("OnAnimCycle " + handle + " " + cycles);
        if (deleteOnCycle != null)
        {
            GameObject doomed = deleteOnCycle;
            deleteOnCycle = null;
            doomed.delete();
            Recorder.Add("deleted another");
        }
    }

    public void OnAnimMorph(int handle)
    {
        Recorder.Add("OnAnimMorph " + handle);
    }

    // Loop limit 2 at 30 frames per second over 20 frames, on the arm.
    public static int StartSwing(WorldMesh mesh)
    {
        mesh.EnableRendering(true);
        mesh.InitAnimSeq("swing", 0, 20);
        mesh.SetAnimFreq("swing", 30.0f);
        return mesh.PlayAnim("Arm", "swing", 2);
    }

    // The frame rates SetAnimFreq leaves: 0, then -10 (refused), then 15, then -10 again.
    public static String FrameRates(WorldMesh mesh)
    {
        mesh.InitAnimSeq("swing", 0, 20);
        StringBuilder out = new StringBuilder();
        for (float rate : new float[] {0.0f, -10.0f, 15.0f, -10.0f})
        {
            mesh.SetAnimFreq("swing", rate);
            out.append(out.length() == 0 ? "" : " ").append(mesh.GetAnimFreq("swing"));
        }
        return out.toString();
    }

    // The frame rates SetAnimLength leaves: 20 frames over -2 s (refused), over 2 s, and an
    // animation without frames over 2 s.
    public static String Lengths(WorldMesh mesh)
    {
        mesh.InitAnimSeq("swing", 0, 20);
        mesh.InitAnimSeq("still", 5, 5);
        mesh.SetAnimLength("swing", -2.0f);
        String out = mesh.GetAnimFreq("swing") + "";
        mesh.SetAnimLength("swing", 2.0f);
        mesh.SetAnimLength("still", 2.0f);
        return out + " " + mesh.GetAnimFreq("swing") + " " + mesh.GetAnimFreq("still");
    }

    // The portal flag given twice with SetFlag and once with SetFlags: whatever it says, once.
    public static String GivePortalFlag(WorldMesh mesh)
    {
        mesh.SetFlag(0x400);
        mesh.SetFlag(0x400);
        mesh.ClearFlag(0x400);
        mesh.SetFlags(mesh.GetFlags() | 0x400);
        return "";
    }

    // The portal-object flag alone, twice: what it does to the object is said once.
    public static String GivePortalObjectFlag(WorldMesh mesh)
    {
        mesh.SetFlag(0x80);
        mesh.SetFlag(0x80);
        return "";
    }

    static String V(Vector v)
    {
        return v == null ? "null" : v.fX + "," + v.fY + "," + v.fZ;
    }

    // What games rely on, as text.
    public static String Keeps(WorldMesh mesh)
    {
        StringBuilder out = new StringBuilder();
        mesh.InitAnimSeqStr("swing 0 20 wave 20 40");
        out.append("unknown name ").append(mesh.GetAnimID("Arm", "nope"));
        out.append(", wave ").append(mesh.GetAnimID(1, "wave"));
        out.append(", play handle ").append(mesh.PlayAnim(4, 1));
        out.append(", play bad handle ").append(mesh.PlayAnim(999, 1));
        out.append(", play by names ").append(mesh.PlayAnim("Arm", "nope", 1));
        out.append(", element -1 ").append(V(mesh.GetElementPos(-1)));
        out.append(", element nope ").append(mesh.GetElementID("nope"));
        for (byte bone : new byte[] {-1, 22, 127})
            out.append(", bone ").append(bone).append(" ").append(V(mesh.GetBoneDirVector(bone)));
        out.append(", joint ").append(V(mesh.GetBoneJointPos((byte) 5)));
        mesh.BoneRotate((byte) 5, new Vector(0, 1, 0), 30.0f, false);
        out.append(", after ").append(mesh.GetAnimLength(4));
        return out.toString();
    }
}
