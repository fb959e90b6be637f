// A plain GameObject that takes part in the frame once activated on its level.
public class WorldPlain extends GameObject
{
    public void OnFrame()
    {
        Recorder.Add("OnFrame " + GetName());
    }

    public void OnPostUpdate()
    {
        Recorder.Add("OnPostUpdate " + GetName());
    }

    public void OnActivateModule()
    {
        Recorder.Add("OnActivateModule " + GetName());
    }
}
