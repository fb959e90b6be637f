// A camera whose handlers each do, once, what the test sets for them: remove its own view or
// another one, delete itself, another camera or its level. Every handler call is recorded.
public class ViewRemovingCamera extends Camera
{
    public Module level;
    public int nView;
    public int nOther;
    public Camera otherCamera;
    public String sOnFrame = "";
    public String sOnPostUpdate = "";
    public String sOnActivate = "";
    public String sOnDeactivate = "";

    void Act(String handler, String action)
    {
        Recorder.Add(GetName() + "." + handler);
        if (action.equals("remove its view"))
            level.RemoveView(nView);
        else if (action.equals("remove the other view"))
            level.RemoveView(nOther);
        else if (action.equals("delete the camera"))
            delete();
        else if (action.equals("delete the other camera"))
            otherCamera.delete();
        else if (action.equals("delete the level"))
            level.delete();
    }

    public void OnFrame()
    {
        String action = sOnFrame;
        sOnFrame = "";
        Act("OnFrame", action);
    }

    public void OnPostUpdate()
    {
        String action = sOnPostUpdate;
        sOnPostUpdate = "";
        Act("OnPostUpdate", action);
    }

    public void OnActivate()
    {
        String action = sOnActivate;
        sOnActivate = "";
        Act("OnActivate", action);
    }

    public void OnDeactivate()
    {
        String action = sOnDeactivate;
        sOnDeactivate = "";
        Act("OnDeactivate", action);
    }
}
