// Times without end where the effect definitions take them as never (their own defaults: an
// element or a sequence that never ends, nothing that repeats, an emitter and particles that live
// for good), and a blind and a rain started with -infinity where a negative number has its rule;
// as a game's effect class might write them after a division by zero.
public class FXNever extends FX
{
    public FXNever()
    {
        Sequence("Forever");
        SeqDuration(Double.POSITIVE_INFINITY);
        Expl();
        Duration(Double.POSITIVE_INFINITY);
        Repeat(Double.POSITIVE_INFINITY);

        ParticleSystem("Everlasting");
        EmiterParticleCount(4);
        EmiterLifeTime(Double.POSITIVE_INFINITY);
        ParticleLifeTime(Double.POSITIVE_INFINITY);
        Particle(1);
        ParticleTail();
        TailRepeat(Double.POSITIVE_INFINITY);

        Blind("Flash");
        Rain("Drizzle");
        Speed(100);
    }

    // A delay below 0 has passed at the first update.
    public static void Start(Module level)
    {
        level.InitFXSystem();
        level.AddRain("Drizzle");
        level.ExecuteFXBlind("Flash", Double.NEGATIVE_INFINITY);
    }

    // A speed below 0 is ignored.
    public static void Slow(Module level)
    {
        level.SetRainSpeed("Drizzle", Double.NEGATIVE_INFINITY);
    }

    // Finite doubles, but beyond what the rain's floats hold.
    public static void Overflow(Module level)
    {
        level.SetRainSpeed("Drizzle", 1e300);
        level.SetRainDensity("Drizzle", 1e300);
        level.SetRainSize("Drizzle", 10, -1e300);
        level.SetRainAlpha("Drizzle", 1e300);
    }
}
