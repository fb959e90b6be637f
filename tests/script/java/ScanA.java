// Listed before its parent ScanB; owns an anonymous class (ScanA$1) that the scan skips.
public class ScanA extends ScanB
{
    public Runnable task = new Runnable()
    {
        public void run()
        {
        }
    };

    public void RegisterFields()
    {
        Recorder.Add("ScanA.RegisterFields");
    }
}
