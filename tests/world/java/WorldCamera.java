// A camera that records what the views tell it.
public class WorldCamera extends Camera
{
    public void OnActivate()
    {
        Recorder.Add("Camera.OnActivate " + GetName());
    }

    public void OnDeactivate()
    {
        Recorder.Add("Camera.OnDeactivate " + GetName());
    }

    public void OnFrame()
    {
        Recorder.Add("Camera.OnFrame " + GetName());
    }
}
