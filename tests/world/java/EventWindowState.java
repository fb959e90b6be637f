// A state of EventWindow that takes OnButton only.
public class EventWindowState extends State
{
    public void OnButton(Button button)
    {
        Recorder.Add("state OnButton " + (button == null ? "null" : "button"));
    }
}
