// Game code that re-enters itself through natives without end, as a mistake does: OnCreate
// creating another of its kind, OnTakeDamage passing the damage on to itself. Each counts how deep
// it went; the StackOverflowError at the bottom is the engine's to report.
public class DeepReentry extends ControlObject
{
    public static boolean creating;
    public static int depth;

    public void OnCreate()
    {
        if (!creating)
            return;
        ++depth;
        CreateObject("DeepReentry");
    }

    public void OnTakeDamage(float amount, GameObject from, Vector point, Vector direction, int kind)
    {
        ++depth;
        TakeDamage(amount, from, point, direction, kind);
    }
}
