// An interface window whose command handler raises the same command on itself without end.
public class DeepUIWindow extends UIWindow
{
    public void OnUICommand(UIWindow window, int command)
    {
        ++DeepReentry.depth;
        CallOnUICommand(window, command);
    }
}
