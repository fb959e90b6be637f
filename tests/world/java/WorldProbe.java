// A movable object that records its handlers and, when told, deletes objects from inside them.
public class WorldProbe extends ControlObject
{
    // Deleted by the next probe whose OnFrame runs (not itself).
    public static GameObject victim;
    public boolean deleteSelf;
    // Deleted by this probe's OnDestroy.
    public GameObject destroyVictim;

    public void OnCreate()
    {
        Recorder.Add("OnCreate " + GetName());
    }

    public void OnDestroy()
    {
        Recorder.Add("OnDestroy " + GetName());
        if (destroyVictim != null)
        {
            GameObject doomed = destroyVictim;
            destroyVictim = null;
            doomed.delete();
            Recorder.Add("deleted in OnDestroy; flags now " + GetFlags() + ", module " + (GetModule() == null ? "gone" : "here"));
        }
    }

    public void OnFrame()
    {
        Recorder.Add("OnFrame " + GetName());
        if (victim != null && victim != this)
        {
            GameObject doomed = victim;
            victim = null;
            doomed.delete();
            Recorder.Add("deleted; its flags now " + (doomed instanceof ControlObject ? ((ControlObject) doomed).GetFlags() : -1));
        }
        if (deleteSelf)
        {
            deleteSelf = false;
            delete();
            Recorder.Add("self deleted; flags now " + GetFlags() + ", position " + GetPosition());
        }
    }

    public void OnPostUpdate()
    {
        Recorder.Add("OnPostUpdate " + GetName());
    }

    public void OnActivateModule()
    {
        Recorder.Add("OnActivateModule " + GetName());
    }

    public void OnDeactivateModule()
    {
        Recorder.Add("OnDeactivateModule " + GetName());
    }
}
