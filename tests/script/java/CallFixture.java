// A game object whose methods the engine calls later, by name or by id; each call is recorded.
// The wrappers call the object-model natives from Java, as game code does.
public class CallFixture extends GameObject
{
    public int iCount;
    public float fRate;
    public CallFixture other;

    public void Tick()
    {
        Recorder.Add("Tick " + GetName());
    }

    public void Tock()
    {
        Recorder.Add("Tock " + GetName());
    }

    public void OnHit(HandlerParams params)
    {
        Recorder.Add("OnHit " + GetName() + " " + (params == null ? "null" : String.valueOf(((CallParams) params).iValue)));
    }

    // Called methods that change the list while it is walked.
    public void AddTockNow()
    {
        Recorder.Add("AddTockNow");
        CallMethodIn("Tock", 0f);
    }

    public void Chain()
    {
        Recorder.Add("Chain");
        CallMethodIn("Chain", 0f);
    }

    public void DeleteOther()
    {
        Recorder.Add("DeleteOther");
        other.delete();
    }

    public void StopTick()
    {
        Recorder.Add("StopTick");
        DisableCallMethod("Tick");
    }

    public int Register(String name)
    {
        return RegisterCallMethod(name);
    }

    public void In(String name, float seconds)
    {
        CallMethodIn(name, seconds);
    }

    public void Every(String name, float seconds)
    {
        CallMethodEvery(name, seconds);
    }

    public void InHandle(int handle, float seconds)
    {
        CallMethodIn(handle, seconds);
    }

    public void EveryHandle(int handle, float seconds)
    {
        CallMethodEvery(handle, seconds);
    }

    public void Disable(String name)
    {
        DisableCallMethod(name);
    }

    public void DisableHandle(int handle)
    {
        DisableCallMethod(handle);
    }

    public void DisableAll()
    {
        DisableCallMethods();
    }

    public void Freeze()
    {
        FreezeCallMethods();
    }

    public void Unfreeze()
    {
        UnfreezeCallMethods();
    }

    public void EnterState()
    {
        StateChanged(new CallState());
    }

    public String ModuleName()
    {
        Module module = GetModule();
        return module == null ? "null" : module.GetName();
    }

    public int HandlerId(String name)
    {
        return GetHandlerID(name);
    }

    public void CallById(int id)
    {
        CallHandler(id);
    }

    public void CallByName(String name)
    {
        CallHandler(name);
    }

    public void CallWith(String name, int value)
    {
        CallParams params = new CallParams();
        params.iValue = value;
        CallHandler(name, params);
    }
}
