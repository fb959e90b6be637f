public class TestState extends State
{
    public void OnFrame()
    {
        Recorder.Add("TestState.OnFrame");
    }
}
