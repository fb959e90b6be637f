// A sprite that records the handlers it hears and, when told, acts from inside one of them.
public class UIProbe extends Sprite
{
    // The handler to act in (its name, as recorded: "LBDown", "KeyPressed", ...), what to do
    // there once, and the sprite to do it with.
    String sWhen = "";
    String sAction = "";
    Sprite other;

    public void Plan(String when, String action, Sprite with)
    {
        sWhen = when;
        sAction = action;
        other = with;
    }

    void Heard(String what)
    {
        Recorder.Add(GetName() + " " + what);
        if (!sWhen.isEmpty() && what.split(" ")[0].equals(sWhen))
        {
            sWhen = "";
            Act(sAction);
        }
    }

    void Act(String action)
    {
        switch (action)
        {
        case "remove": RemoveSprite(this); break;
        case "detach": DetachFromParent(); break;
        case "move top": MoveTop(); break;
        case "join": other.AddChild(this); break;
        case "add other": AddSprite(other); break;
        case "capture": CaptureMouse(); break;
        case "release": ClearCaptureMouse(); break;
        case "delete": delete(); break;
        case "play": PlayAVI("second.avi", 1); break;
        case "delete and play": delete(); PlayAVI("second.avi", 1); break;
        default: Recorder.Add("unknown action " + action);
        }
    }

    // The text natives as a game calls them.
    public void Say(String text)
    {
        DisplayText(text);
    }

    public boolean Pick(String font)
    {
        return SetFont(font);
    }

    static String At(float x, float y)
    {
        return (int) x + "," + (int) y;
    }

    public void OnMouseMove(float x, float y, int buttons) { Heard("Move " + At(x, y) + " " + buttons); }
    public void OnMouseMoveOut(float x, float y, int buttons) { Heard("MoveOut " + At(x, y) + " " + buttons); }
    public void OnMouseEnter(float x, float y) { Heard("Enter " + At(x, y)); }
    public void OnMouseLeave(float x, float y) { Heard("Leave " + At(x, y)); }
    public void OnLBUp(float x, float y) { Heard("LBUp " + At(x, y)); }
    public void OnLBDown(float x, float y) { Heard("LBDown " + At(x, y)); }
    public void OnRBUp(float x, float y) { Heard("RBUp " + At(x, y)); }
    public void OnRBDown(float x, float y) { Heard("RBDown " + At(x, y)); }
    public void OnLBUpOut(float x, float y) { Heard("LBUpOut " + At(x, y)); }
    public void OnLBDownOut(float x, float y) { Heard("LBDownOut " + At(x, y)); }
    public void OnRBUpOut(float x, float y) { Heard("RBUpOut " + At(x, y)); }
    public void OnRBDownOut(float x, float y) { Heard("RBDownOut " + At(x, y)); }
    public void OnKeyPressed(int key, char c) { Heard("KeyPressed " + key + " " + c); }
    public void OnKeyReleased(int key, char c) { Heard("KeyReleased " + key + " " + c); }
    public void OnInputJoyButton(int joystick, int button, boolean pressed)
    {
        Heard("JoyButton " + joystick + " " + button + " " + pressed);
    }
    public void OnInputJoyAxis(int joystick, int axis, float value) { Heard("JoyAxis " + joystick + " " + axis + " " + value); }
    public void OnMovieFinished() { Heard("MovieFinished"); }
}
