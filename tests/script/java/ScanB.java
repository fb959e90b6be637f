public class ScanB extends GameObject
{
    public void RegisterFields()
    {
        Recorder.Add("ScanB.RegisterFields as " + getClass().getName());
    }
}
