// One statement of a script parsed by GameObject.ParseFile: its name, its parameters (from 0),
// its block and the statement after it. Delete the script through the ParseKeyword that
// ParseFile returned; every ParseKeyword of that script is stale afterwards.
public class ParseKeyword
{
    /** The handle of the statement in its parsed script; 0 for none, when the natives answer 0, null or
     *  false. */
    public int nID;

    /** Made by ParseFile, GetChild and GetNext; one made with new names no statement. */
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
