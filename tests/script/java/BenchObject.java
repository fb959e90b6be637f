// The cheapest handler and natives there are, for timing the dispatch around them.
public class BenchObject extends GameObject
{
    public void OnFrame()
    {
    }

    // Guarded as engine natives are: the object found and checked (Touch), found and checked
    // against an engine type (TouchTyped), or not looked at (TouchNoObject).
    public native void Touch();
    public native void TouchTyped();
    public native void TouchNoObject();
    // A native that places its object, as engine natives do: its Vector and float checked to be
    // finite by the guard (Place), or taken as they are (PlaceAnyNumber).
    public native void Place(Vector position, float degrees);
    public native void PlaceAnyNumber(Vector position, float degrees);
    // Handed to the VM without a guard: doing nothing, or only finding the engine object.
    public native void TouchBare();
    public native void TouchLookup();
    // Place's peer without a guard: the same reads (ThisID, the Vector's fields) and no check.
    public native void PlaceBare(Vector position, float degrees);

    public void TouchMany(int count)
    {
        for (int i = 0; i < count; ++i)
            Touch();
    }

    public void TouchTypedMany(int count)
    {
        for (int i = 0; i < count; ++i)
            TouchTyped();
    }

    public void TouchNoObjectMany(int count)
    {
        for (int i = 0; i < count; ++i)
            TouchNoObject();
    }

    public void TouchBareMany(int count)
    {
        for (int i = 0; i < count; ++i)
            TouchBare();
    }

    public void TouchLookupMany(int count)
    {
        for (int i = 0; i < count; ++i)
            TouchLookup();
    }

    public void PlaceMany(int count)
    {
        Vector position = new Vector(1, 2, 3);
        for (int i = 0; i < count; ++i)
            Place(position, 90);
    }

    public void PlaceAnyNumberMany(int count)
    {
        Vector position = new Vector(1, 2, 3);
        for (int i = 0; i < count; ++i)
            PlaceAnyNumber(position, 90);
    }

    public void PlaceBareMany(int count)
    {
        Vector position = new Vector(1, 2, 3);
        for (int i = 0; i < count; ++i)
            PlaceBare(position, 90);
    }
}
