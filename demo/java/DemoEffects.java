// The demo's effects: an explosion (a fireball over a scorch mark laid on the ground, with sparks
// started beside it), a shower of rain around the camera and the dusk that fades the screen at
// the end of the demo, its colour read from the level's fields.
public class DemoEffects extends FX
{
    public DemoEffects()
    {
        Sequence("DemoExplosion");
        Expl();
        Texture("DemoFire");
        Duration(4000);
        Position();
        v(0, 100, 0);
        v(0, 180, 0);
        Size();
        v(220, 220);
        v(420, 420);
        Alpha();
        v(1);
        v(0.6);
        ExecuteFXTrace("DemoScorch");
        SeqDuration(5000);

        TraceClipped("DemoScorch");
        Texture("DemoScorch");
        Size();
        v(200, 200);
        Alpha();
        v(0.9);

        ParticleSystem("DemoSparks");
        EmiterParticleCount(150);
        EmiterContinuous(1);
        EmiterLifeTime(6000);
        EmiterSize(40, 40);
        ParticleLifeTime(2500);
        ParticleVelocity(350);
        ParticleDirVariation(120, 120);
        ParticleForce(new Vector(0, -4, 0));
        Particle(1);
        Texture("DemoSpark");
        Size();
        v(40, 40);
        v(12, 12);

        Rain("DemoRain");
        Texture("DemoDrop");
        Density(2000);
        Speed(1500);
        Direction(new Vector(0.15f, -1, 0.05f));
        DirVariation(new Vector(0.05f, 0, 0.05f));
        BoxScaleFactor(new Vector(1500, 1500, 1500));
        Size();
        v(25, 400);
        Alpha();
        v(0.6);

        Blind("DemoDusk");
        Duration(600000);
        BlindColor();
        v(0.05, 0.05, 0.15, 0);
        vDyn("fDuskRed", "fDuskGreen", "fDuskBlue", "fDuskAlpha");
    }
}
