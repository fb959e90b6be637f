// Game code of the track cameras: a camera of the level file found by name and flown.
public class TrackScript
{
    static TrackCamera Camera(GameObject caller)
    {
        return (TrackCamera) caller.GetObjectByName("opening");
    }

    public static String Describe(GameObject caller)
    {
        TrackCamera camera = Camera(caller);
        if (camera == null)
            return "no camera";
        String text = camera.GetName() + " " + camera.GetAnimationLength() + " " + camera.GetFPS();
        camera.SetFPS(0);
        camera.SetFPS(-1);
        text += " " + camera.GetFPS();
        camera.SetFPS(10);
        return text + " " + camera.GetFPS() + " " + camera.IsPlaying();
    }

    public static void Play(GameObject caller)
    {
        Camera(caller).Play(0);
    }

    public static void PlayReverse(GameObject caller)
    {
        Camera(caller).PlayReverse(10, 40);
    }

    public static void Stop(GameObject caller)
    {
        Camera(caller).Stop();
    }

    public static String State(GameObject caller)
    {
        TrackCamera camera = Camera(caller);
        Vector p = camera.GetPosition();
        return camera.IsPlaying() + " " + Math.round(p.fX) + "," + Math.round(p.fY) + "," + Math.round(p.fZ);
    }

    // The obsolete ActivateCamera shows a track camera at its first frame.
    public static String Activate(Module level)
    {
        TrackCamera camera = Camera(level);
        camera.SetPosition(new Vector(5, 5, 5));
        level.ActivateCamera(camera);
        return State(level) + " " + (level.GetActiveCamera() == camera);
    }
}
