// A GameObject whose methods its level calls later.
public class WorldTimed extends GameObject
{
    public void Arm(String method, float seconds)
    {
        CallMethodIn(method, seconds);
    }

    public void Tick()
    {
        Recorder.Add("Tick " + GetName());
    }

    public void DeleteLevel()
    {
        Recorder.Add("DeleteLevel " + GetName());
        GetModule().delete();
    }
}
