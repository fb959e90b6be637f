// Hears of CD trouble through its handler.
public class WorldCDReceiver extends GameObject
{
    public void OnCDBadStatus(int status)
    {
        Recorder.Add(GetName() + " " + status);
    }
}
