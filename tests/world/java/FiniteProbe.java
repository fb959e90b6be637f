// Places, turns, sizes and bounds things with one number that is not finite, as game code might
// after a division by zero; and reads back what Java sees of an object.
public class FiniteProbe
{
    public static void Call(String what, GameObject target, float value)
    {
        switch (what)
        {
        case "ControlObject.SetPosition": ((ControlObject) target).SetPosition(new Vector(value, 5, 6)); break;
        case "ControlObject.Move": ((ControlObject) target).Move(new Vector(1, value, 0)); break;
        case "ControlObject.SetDir": ((ControlObject) target).SetDir(new Vector(1, value, 0)); break;
        case "ControlObject.SetDirLocal": ((ControlObject) target).SetDirLocal(new Vector(0, 0, value)); break;
        case "ControlObject.SetScale": ((ControlObject) target).SetScale(new Vector(2, 2, value)); break;
        case "ControlObject.RotateLocal": ((ControlObject) target).RotateLocal(new Vector(0, 1, 0), value); break;
        case "ControlObject.FromUpForwardPos":
            ((ControlObject) target).FromUpForwardPos(new Vector(0, 1, 0), new Vector(0, 0, 1), new Vector(0, value, 0));
            break;
        case "MeshObject.SetEllipsoid": ((MeshObject) target).SetEllipsoid(value, 10, 0); break;
        case "Module.InitGrid": ((Module) target).InitGrid(value, 2000, 10000); break;
        case "Module.InitGrid sized": ((Module) target).InitGrid(500, 500, -100, 100, 0, value, -50, 50); break;
        case "Camera.SetPosition": ((Camera) target).SetPosition(new Vector(0, 0, value)); break;
        case "Camera.Rotate": ((Camera) target).Rotate(value, 0, 1, 0); break;
        case "Sprite.SetPos": ((Sprite) target).SetPos(new Vector(value, 10, 0)); break;
        case "Sprite.SetSize": ((Sprite) target).SetSize(new Vector(64, value, 0)); break;
        default: throw new IllegalArgumentException(what);
        }
    }

    static String Text(Vector v)
    {
        return v == null ? "null" : v.fX + " " + v.fY + " " + v.fZ;
    }

    public static String Placement(ControlObject object)
    {
        return "position " + Text(object.GetPosition()) + ", forward " + Text(object.GetForwardVector());
    }
}
