// An effect class with a class below it: each is constructed once by the start-up pass.
public class FXDeepBase extends FX
{
    public FXDeepBase()
    {
        Recorder.Add("FXDeepBase() as " + getClass().getName());
        Sequence("Made by " + getClass().getName());
        Delay(100);
        Expl();
    }
}
