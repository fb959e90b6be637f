// The explosion of the definition dump: a sequence with a growing, fading quad, a light that
// starts 200 ms later, an element that starts a second sequence, and the trace, particle
// system, rain and blind the explosion uses.
public class FXExplosion extends FX
{
    public FXExplosion()
    {
        Sequence("Explosion");
        Expl();
        Texture("Atlas");
        Duration(500);
        Size();
        v(1, 1);
        v(8, 4);
        Alpha();
        v(1);
        v(0);
        Delay(200);
        Light();
        Duration(300);
        LightColor();
        v(1, 0.75, 0.25);
        v(0, 0, 0);
        LightRange(400);
        Delay(100);
        ExecuteFX("Smoke");
        SeqDuration(1500);

        Sequence("Smoke");
        Expl();
        Texture("Narrow");
        SymCoords(0);
        BlendMode(2);
        Duration(0);
        Position();
        v(0, 1, 0);
        v(0, 3, 0);
        RandomSize();
        v(1, 2);
        v(3, 4);

        Trace("Spark");
        Size();
        v(0.5, 0.25);
        ParticleSystem("Debris");
        EmiterParticleCount(20);
        ParticleLifeTime(800);
        Particle(1);
        Texture("Atlas");
        Size();
        v(1, 1);
        v(2, 2);
        EmiterContinuous(1);
        Rain("Drizzle");
        Direction(new Vector(0, 3, 4));
        Size();
        v(2, 3);
        Blind("Flash");
        BlindColor();
        v(1, 1, 1, 1);
        v(1, 0.5, 0, 0);
    }
}
