// A level as a game would write one; every call the engine makes is recorded.
public class WorldModule extends Module
{
    public void OnCreate()
    {
        Recorder.Add("Module.OnCreate " + GetName());
    }

    public void OnActivate()
    {
        Recorder.Add("Module.OnActivate");
    }

    public void OnDeactivate()
    {
        Recorder.Add("Module.OnDeactivate");
    }

    public void OnFrame()
    {
        Recorder.Add("Module.OnFrame");
    }
}
