// A State that overrides one method of CallFixture.
public class CallState extends State
{
    public void Tick()
    {
        Recorder.Add("CallState.Tick");
    }
}
