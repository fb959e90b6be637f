// Base of every Java object that has an engine object behind it. The engine stores a handle of
// its object in ThisID; natives called on an object whose engine object is gone do nothing.
public class GameObject
{
    public int ThisID;
    public boolean IsOwner;

    public void SetThisID(int id)
    {
        ThisID = id;
    }

    // Called once per class, at the class's first object: declare fields with RegisterField.
    public void RegisterFields()
    {
    }

    public native void StateChanged(State state);
    public native void IgnoreHandler(String handlerName);
    public native void Log(String text);
    public native void LogD(String text);
    public native void LogDL(String text);
    public native void LogLine(String text);
    public native void CrashLog(String text);
    public native void delete();
    public native void RegisterField(String fieldName, String typeName);
    public native String GetName();
    public native void SetName(String name);
}
