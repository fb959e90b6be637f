// Two levels below FX.
public class FXDeep extends FXDeepBase
{
    public FXDeep()
    {
        Recorder.Add("FXDeep()");
        Sequence("Second of FXDeep");
        Expl();
    }
}
