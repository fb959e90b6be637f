// A mesh object that moves and collides: it records its collision and movement handlers and,
// when told, deletes itself, the other object or its level from inside one.
public class WorldMover extends MeshObject
{
    public boolean deleteSelf;
    public boolean deleteOther;
    public boolean deleteLevel;

    // A number to two decimals, without a fraction when it has none.
    static String F(float value)
    {
        float rounded = Math.round(value * 100) / 100.0f;
        return rounded == (int) rounded ? Integer.toString((int) rounded) : Float.toString(rounded);
    }

    static String V(Vector v)
    {
        if (v == null)
            return "null";
        return F(v.fX) + "," + F(v.fY) + "," + F(v.fZ);
    }

    static String N(GameObject o)
    {
        return o == null ? "null" : o.GetName();
    }

    void Handle(GameObject other)
    {
        if (deleteOther && other != null)
        {
            deleteOther = false;
            String name = N(other);
            other.delete();
            Recorder.Add(GetName() + " deleted " + name);
        }
        if (deleteSelf)
        {
            deleteSelf = false;
            delete();
            Recorder.Add(N(this) + " deleted itself");
        }
        if (deleteLevel)
        {
            deleteLevel = false;
            GetModule().delete();
            Recorder.Add(GetName() + " deleted the level");
        }
    }

    public void OnCollision()
    {
        Recorder.Add(GetName() + " OnCollision");
        Handle(null);
    }

    public void OnCollisionObject(ControlObject other)
    {
        Recorder.Add(GetName() + " OnCollisionObject " + N(other));
        Handle(other);
    }

    public void OnCollisionFullInfo(ControlObject other, Vector point, Vector normal)
    {
        Recorder.Add(GetName() + " OnCollisionFullInfo " + N(other) + " at " + V(point) + " normal " + V(normal));
        Handle(other);
    }

    public void OnCollisionFullInfoMove(ControlObject other, Vector point, Vector normal, Vector move)
    {
        Recorder.Add(GetName() + " OnCollisionFullInfoMove " + N(other) + " at " + V(point) + " normal " + V(normal)
                     + " move " + V(move));
        Handle(other);
    }

    public void OnDestinationPos()
    {
        Recorder.Add(GetName() + " OnDestinationPos at " + V(GetPosition()));
    }

    public void OnDestinationDir()
    {
        Recorder.Add(GetName() + " OnDestinationDir");
    }

    public void OnChangeMovement(int movement)
    {
        Recorder.Add(GetName() + " OnChangeMovement " + movement);
    }

    public void OnBlockMove()
    {
        Recorder.Add(GetName() + " OnBlockMove");
    }

    public void OnVehicleCrash()
    {
        Recorder.Add(GetName() + " OnVehicleCrash");
    }
}
