// What a UIWindow's button handlers receive: the game's own class (UIWindow.CallOnUIButton passes
// it on as it is).
public class UIButton
{
}
