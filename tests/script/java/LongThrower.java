// Warns in crash.log every frame; once armed, throws instead, with a message longer than one entry
// of crash.log may be.
public class LongThrower extends GameObject
{
    static boolean armed;

    public static void Arm()
    {
        armed = true;
    }

    public void OnFrame()
    {
        if (armed)
        {
            armed = false;
            throw new IllegalStateException("L".repeat(17000));
        }
        CrashLog("WARNING: LongThrower warns every frame\n");
    }
}
