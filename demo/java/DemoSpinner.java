// The carousel of the demo level: it turns a little every frame, carrying its seats with it.
public class DemoSpinner extends ControlObject
{
    static final Vector vAxis = new Vector(0.0f, 1.0f, 0.0f);

    public void OnCreate()
    {
        LogLine("DemoSpinner: \"" + GetName() + "\" created");
    }

    public void OnFrame()
    {
        RotateLocal(vAxis, 2.0f);
    }
}
