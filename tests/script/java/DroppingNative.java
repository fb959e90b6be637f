// An object whose native calls back into Java, where the object may be deleted.
public class DroppingNative extends GameObject
{
    // The engine object before and after the call of Drop, as the native found it.
    public native String Reach();

    public void Drop()
    {
        delete();
    }
}
