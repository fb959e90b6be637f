// Starts effects at run time on a level and an object in it, as a game script does.
public class FXStarter
{
    public static int FollowAndMark(Module level, ControlObject target)
    {
        level.InitFXSystem();
        level.ExecuteFX(target, "Explosion", new Vector(0, 0, 0));
        level.ExecuteParticleSystem(target, "Debris", new Vector(0, 0, 0), new Vector(0, 0, 1));
        return level.ExecuteFXTrace(target, "Spark", new Vector(0, 0, 0), new Vector(0, 1, 0));
    }

    public static boolean DeleteMark(Module level, int number)
    {
        return level.DeleteFXTrace(number);
    }

    public static void Remove(ControlObject target)
    {
        target.delete();
    }
}
