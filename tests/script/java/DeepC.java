public class DeepC extends DeepB
{
    public int iC;

    public void RegisterFields()
    {
        Recorder.Add("RegisterFields");
        RegisterField("iC", "int");
        RegisterField("iB", "int");
    }

    public void ReplicationInit()
    {
        Recorder.Add("ReplicationInit");
    }
}
