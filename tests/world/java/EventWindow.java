// A window that records the callbacks it receives.
public class EventWindow extends Window
{
    public void OnButton(Button button)
    {
        Recorder.Add("window OnButton " + (button == null ? "null" : "button"));
    }

    public void OnButtonDoubleClick(Button button)
    {
        Recorder.Add("window OnButtonDoubleClick");
    }

    public void OnButtonRB(Button button)
    {
        Recorder.Add("window OnButtonRB");
    }

    public void OnButtonHighlight(Button button)
    {
        Recorder.Add("window OnButtonHighlight");
    }

    public void OnInputKey(int key, boolean pressed, char character)
    {
        Recorder.Add("window OnInputKey " + key + " " + pressed + " " + character);
    }
}
