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

    // Video settings: setters take effect at ApplyVideoSettings (SetGamma at once); getters
    // answer the settings in force.
    public native String EnumResolution(int n, int depthIndex);
    public native boolean IsResolutionPresent(int width, int height, int depth);
    public native boolean Is15bppPresent();
    public native boolean Is16bppPresent();
    public native boolean Is24bppPresent();
    public native boolean Is32bppPresent();
    public native void SetResolution(int width, int height);
    public native void SetResolutionMode(int n, int depthIndex);
    public native void SetBPP(int depth);
    public native void SetBPPMode(int depthIndex);
    public native void SetFullscreen(boolean fullscreen);
    public native void SetTextureBPP(int depth);
    public native void SetTextureQuality(int quality);
    public native void SetTextureFiltering(int code);
    public native void SetGamma(int level);
    public native void SetShadows(int mode);
    public native int GetResolutionMode();
    public native int GetBPP();
    public native int GetBPPMode();
    public native boolean GetFullscreen();
    public native int GetTextureBPP();
    public native int GetTextureQuality();
    public native int GetTextureFiltering();
    public native int GetGamma();
    public native int GetShadows();
    public native void SaveVideoSettings(String path);
    public native void ApplyVideoSettings();
}
