// Doubles past a float's range, as a game's effect class might compute them: stored as a float,
// 1e300 is +infinity, so a time of 1e300 is never, as +infinity is, and replaces a time set before;
// -1e300 is -infinity, which a time or a delay of the time line refuses.
public class FXNeverFar extends FX
{
    public FXNeverFar()
    {
        Sequence("Later");
        SeqDuration(300);
        SeqDuration(1e300);
        Expl();
        Duration(500);
        Duration(1e300);
        Repeat(100);
        Repeat(1e300);
        // Everything after a delay without end starts never, also after a step back.
        Delay(Double.POSITIVE_INFINITY);
        Light();
        Delay(-100);
        Mesh();

        ParticleSystem("Lasting");
        EmiterLifeTime(5);
        EmiterLifeTime(1e300);
        ParticleLifeTime(5);
        ParticleLifeTime(1e300);
        Particle(1);
        ParticleTail();
        TailRepeat(5);
        TailRepeat(1e300);

        Sequence("Sooner");
        Expl();
        Duration(-1e300);
        Delay(-1e300);
        Light();

        Blind("Flash");
    }

    // Two blinds that never start, and one whose delay has passed at the first update.
    public static void Start(Module level)
    {
        level.InitFXSystem();
        level.ExecuteFXBlind("Flash", Double.POSITIVE_INFINITY);
        level.ExecuteFXBlind("Flash", 1e300);
        level.ExecuteFXBlind("Flash", -1e300);
    }
}
