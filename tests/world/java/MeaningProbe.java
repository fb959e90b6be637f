// Game code giving natives numbers that are not finite where the native's own rule gives them a
// meaning: a range or a time without end, a time already past, a radius that reaches everything, a
// number the native does not use. What the game gets back goes to the Recorder.
public class MeaningProbe
{
    static String Names(ControlObject[] found)
    {
        if (found == null)
            return "null";
        java.util.TreeSet<String> names = new java.util.TreeSet<String>();
        for (ControlObject each : found)
            names.add(each.GetName());
        return String.join(",", names);
    }

    public static void Call(String what, GameObject target, float value)
    {
        switch (what)
        {
        case "GameObject.SetObjectsVisibilityRange near": target.SetObjectsVisibilityRange(value, 500); break;
        case "GameObject.SetObjectsVisibilityRange far": target.SetObjectsVisibilityRange(100, value); break;
        case "GameObject.SetObjectsVisibilityRange both": target.SetObjectsVisibilityRange(value, value); break;
        case "Module.SetPhUpdateGranularity": ((Module) target).SetPhUpdateGranularity(value); break;
        case "MeshObject.PhysicsCreate": ((MeshObject) target).PhysicsCreate(value); break;
        case "MeshObject.PhysicsHit":
            ((MeshObject) target).PhysicsHit((byte) 5, new Vector(0, 165, -10), new Vector(0, 0, 1), 100, value);
            break;
        case "MeshObject.PhysicsExplosion radius":
            ((MeshObject) target).PhysicsExplosion(new Vector(0, 100, -100000), 30000, 0.5f, value);
            break;
        case "MeshObject.PhysicsExplosion duration":
            ((MeshObject) target).PhysicsExplosion(new Vector(0, 100, -100), 30000, value, 1000);
            break;
        case "MeshObject.PhysicsDirExplosion radius":
            ((MeshObject) target).PhysicsDirExplosion(new Vector(0, 100, -100000), new Vector(0, 0, 1), 30000, 0.5f,
                                                      value);
            break;
        case "MeshObject.PhysicsDirExplosion duration":
            ((MeshObject) target).PhysicsDirExplosion(new Vector(0, 100, -100), new Vector(0, 0, 1), 30000, value,
                                                      1000);
            break;
        case "MeshObject.SetAnimMorphTime": ((MeshObject) target).SetAnimMorphTime("Arm", value, false); break;
        case "MeshObject.SetAnimMorphTime index": ((MeshObject) target).SetAnimMorphTime(1, value, false); break;
        case "TrackCamera.SetFPS": ((TrackCamera) target).SetFPS(value); break;
        case "GameObject.CallMethodIn": target.CallMethodIn("Tick", value); break;
        case "GameObject.CallMethodEvery": target.CallMethodEvery("Tick", value); break;
        case "GameObject.CallMethodIn handle": target.CallMethodIn(target.RegisterCallMethod("Tick"), value); break;
        case "GameObject.CallMethodEvery handle":
            target.CallMethodEvery(target.RegisterCallMethod("Tick"), value);
            break;
        case "ControlObject.GetObjectsInRadiusOfClass":
            Recorder.Add(Names(((ControlObject) target).GetObjectsInRadiusOfClass(value, "EventActor")));
            break;
        case "ControlObject.GetObjectsInRadiusFromClass":
            Recorder.Add(Names(((ControlObject) target).GetObjectsInRadiusFromClass(value, "Actor")));
            break;
        case "GameObject.GetObjectsInRadiusOfClass":
            Recorder.Add(Names(target.GetObjectsInRadiusOfClass(new Vector(0, 0, 0), value, "EventActor")));
            break;
        case "GameObject.GetObjectsInRadiusFromClass":
            Recorder.Add(Names(target.GetObjectsInRadiusFromClass(new Vector(0, 0, 0), value, "Actor")));
            break;
        case "Actor.MakeNoise": ((Actor) target).MakeNoise(value, 3); break;
        case "GameObject.MakeNoise": target.MakeNoise(new Vector(0, 0, 0), value, 4); break;
        default: throw new IllegalArgumentException(what);
        }
    }
}
