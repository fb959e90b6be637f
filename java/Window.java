// A sprite window with buttons: the Call... natives raise OnButton, OnButtonDoubleClick,
// OnButtonRB and OnButtonHighlight on it (or on its current State when that has the method).
public class Window extends Sprite
{
    public native void CallOnButton(Button button);
    public native void CallOnButtonDoubleClick(Button button);
    public native void CallOnButtonRB(Button button);
    public native void CallOnButtonHighlight(Button button);
}
