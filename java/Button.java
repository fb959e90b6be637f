// What a Window's button handlers receive: the game's own class (Window.CallOnButton passes it on
// as it is).
public class Button
{
}
