// An interface window that records the callbacks it receives.
public class EventUIWindow extends UIWindow
{
    public void OnUIButton(UIButton button)
    {
        Recorder.Add("ui OnUIButton " + (button == null ? "null" : "button"));
    }

    public void OnUIButtonDoubleClick(UIButton button)
    {
        Recorder.Add("ui OnUIButtonDoubleClick");
    }

    public void OnUICommand(UIWindow window, int command)
    {
        Recorder.Add("ui OnUICommand " + (window == this) + " " + command);
    }

    public void OnUINotify(UIWindow window, int notification)
    {
        Recorder.Add("ui OnUINotify " + (window == null) + " " + notification);
    }
}
