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

    // Effects asked for every tenth frame of a second, on a level that may have no effect system:
    // the number of the last trace.
    public static int EveryTenthFrame(Module level, ControlObject target)
    {
        int number = -1;
        for (int frame = 0; frame < 60; frame += 10)
        {
            level.ExecuteFX("Explosion", new Vector(0, 0, 0));
            target.ExecuteFX(target, "Explosion");
            number = level.ExecuteFXTrace("Spark", new Vector(0, 0, 0), new Vector(0, 1, 0));
        }
        return number;
    }

    // A burst started three times, as a game starts one at each hit.
    public static void Bursts(Module level)
    {
        level.InitFXSystem();
        for (int hit = 0; hit < 3; ++hit)
            level.ExecuteParticleSystem("Sparks", new Vector(0, 0, 0), new Vector(0, 1, 0));
    }

    public static void Start(Module level)
    {
        level.InitFXSystem();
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
