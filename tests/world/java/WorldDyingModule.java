// A level that deletes itself at the step of its creation named by stage.
public class WorldDyingModule extends Module
{
    public static String stage = "";

    void Die(String step)
    {
        if (stage.equals(step))
        {
            Recorder.Add("Module.delete in " + step);
            delete();
        }
    }

    public void SetDefaultAttributes()
    {
        Die("SetDefaultAttributes");
    }

    public void OnLoadChunk(int id, int size, MapInputStream stream)
    {
        Die("OnLoadChunk");
    }

    public void OnCreate()
    {
        Recorder.Add("Module.OnCreate");
        Die("OnCreate");
    }

    public void OnDestroy()
    {
        Recorder.Add("Module.OnDestroy");
    }
}
