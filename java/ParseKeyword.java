// One statement of a script parsed by GameObject.ParseFile: its name, its parameters (from 0),
// its block and the statement after it. Delete the script through the ParseKeyword that
// ParseFile returned; every ParseKeyword of that script is stale afterwards.
public class ParseKeyword
{
    public int nID;

    public ParseKeyword()
    {
    }

    public native int GetIParam(int n);
    public native String GetSParam(int n);
    public native float GetFParam(int n);
    public native ParseKeyword GetChild();
    public native ParseKeyword GetNext();
    public native void delete();
    public native boolean Equals(String name);
}
