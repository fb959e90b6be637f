// A game class as a game would write one; every call the engine makes is recorded.
public class TestObject extends GameObject
{
    public int iScore;
    public float fSpeed;
    public char cKey;
    public boolean bOn;
    public String sLabel;
    public double dUnregistered;
    public Vector vPos;
    public long lTicks;
    public TestObject kept;

    public TestObject()
    {
        Recorder.Add("TestObject()");
    }

    public void RegisterFields()
    {
        Recorder.Add("RegisterFields");
        RegisterField("iScore", "int");
        RegisterField("fSpeed", "Float");
        RegisterField("cKey", "char");
        RegisterField("bOn", "boolean");
        RegisterField("sLabel", "class java.lang.String");
        RegisterField("dUnregistered", "double");
        RegisterField("missing", "int");
    }

    public void OnCreate()
    {
        Recorder.Add("OnCreate");
    }

    public void OnDestroy()
    {
        Recorder.Add("OnDestroy");
    }

    public void OnFrame()
    {
        Recorder.Add("OnFrame");
    }

    public void OnPostUpdate()
    {
        Recorder.Add("OnPostUpdate");
    }

    public void OnTakeHit(int amount, float scale, TestObject from)
    {
        Recorder.Add("OnTakeHit " + amount + " " + scale + " " + (from == this));
    }

    public void OnThrow()
    {
        throw new RuntimeException("boom");
    }

    public int Twice(int value)
    {
        return value * 2;
    }

    public void EnterState()
    {
        StateChanged(new TestState());
    }

    public void LeaveState()
    {
        StateChanged(null);
    }

    public void Ignore(String handler)
    {
        IgnoreHandler(handler);
    }

    public void KeepSelf()
    {
        kept = this;
    }

    public void NameKept()
    {
        Recorder.Add("name " + kept.GetName());
    }

    public void DeleteSelf()
    {
        delete();
    }

    public void WhereAmI()
    {
        LogDL("from here"); // caller line
    }

    public void LogPercent()
    {
        Log("%d%s");
        LogLine("line %n");
        CrashLog("crash %s");
        LogD("plain");
    }

    public void CrashLogWithNul()
    {
        CrashLog("before\0after\n");
        CrashLog("next\n");
    }
}
