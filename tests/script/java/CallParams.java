// Arguments of a handler called by name.
public class CallParams extends HandlerParams
{
    public int iValue;
}
