// A sprite window of the game's interface: the Call... natives raise OnUIButton,
// OnUIButtonDoubleClick, OnUICommand and OnUINotify on it (or on its current State when that has
// the method).
public class UIWindow extends Sprite
{
    public native void CallOnUIButton(UIButton button);
    public native void CallOnUIButtonDoubleClick(UIButton button);
    public native void CallOnUICommand(UIWindow window, int command);
    public native void CallOnUINotify(UIWindow window, int notification);
}
