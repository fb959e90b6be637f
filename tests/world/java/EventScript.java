// Game code of the game-wide event, time and switch natives, answered as text.
public class EventScript
{
    static EventActor Actor(Module level, String name, float x, float y, float z)
    {
        EventActor actor = (EventActor) level.CreateObject("EventActor");
        actor.SetName(name);
        level.AddControlObject(actor);
        actor.SetPosition(new Vector(x, y, z));
        return actor;
    }

    // Noises of radius 0 and 100 at an actor, then one at a point by that actor.
    public static String Noise(Module level)
    {
        EventActor source = Actor(level, "source", 0, 0, 0);
        Actor(level, "beside", 0, 0, 0);
        float d = 100 * 1.2f / (float) Math.sqrt(3);
        Actor(level, "diagonal", d, d, d);
        Actor(level, "outside", 101, 0, 0);
        ControlObject plain = (ControlObject) level.CreateObject("WorldProbe");
        level.AddControlObject(plain);
        plain.SetPosition(new Vector(0, 0, 0));
        Recorder.Take();
        source.MakeNoise(0, 7);
        Recorder.Add("|");
        source.MakeNoise(100, 8);
        Recorder.Add("|");
        source.MakeNoise(new Vector(0, 0, 0), 100, 9);
        return Recorder.Take();
    }

    public static String Buttons(EventWindow window)
    {
        window.CallOnButton(new Button());
        window.CallOnButtonRB(null);
        window.StateChanged(new EventWindowState());
        window.CallOnButton(null);
        window.CallOnButtonDoubleClick(null);
        window.CallOnButtonHighlight(new Button());
        window.CallOnInputKey(30, 1, 'a');
        window.CallOnInputKey(31, 0, 0x105);
        return Recorder.Take();
    }

    public static String UIButtons(EventUIWindow window)
    {
        window.CallOnUIButton(new UIButton());
        window.CallOnUIButtonDoubleClick(null);
        window.CallOnUICommand(window, 12);
        window.CallOnUINotify(null, -3);
        return Recorder.Take();
    }

    public static String Times(GameObject object)
    {
        return object.GetTime() + " " + object.GetTimeNow();
    }

    public static void SpeedUp(GameObject object, float scale)
    {
        object.TimerSetSpeedUp(scale);
    }

    // The cursor, the default light and the statistics of a level without landscape.
    public static String Switches(Module level)
    {
        level.SetCursorPos(new Vector(320, 240, 9));
        level.SetDefaultLight(new Vector(0, -1, 0), new Vector(0.5f, 0.25f, 1), true);
        level.DisableTrees();
        level.LogLoadingMeshes();
        level.ForceRender();
        return level.GetFacesTerrain() + " " + level.GetFacesTrees() + " " + level.GetFacesGrass() + " "
            + level.GetFacesObjects() + " " + level.GetFacesObjectsNoLOD();
    }
}
