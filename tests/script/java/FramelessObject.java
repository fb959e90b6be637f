// An object whose class has no OnFrame: only a State answers it.
public class FramelessObject extends GameObject
{
    public void EnterState()
    {
        StateChanged(new TestState());
    }

    public void LeaveState()
    {
        StateChanged(null);
    }
}
