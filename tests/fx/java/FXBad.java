// Calls with nothing to act on and with values out of range: each is refused with a warning
// that names this class, its constructor and the line.
public class FXBad extends FX
{
    public FXBad()
    {
        Duration(10);
        Expl();
        TowardsToCamera(1);
        Alpha();
        v(1, 2);
        Sequence("Bad");
        Expl();
        BlendMode(7);
        Duration(Double.NaN);
        Repeat(-1e300);
        Particle(4);
        MeshPieces(new Vector(2, 2, 2));
        DurationDyn("x".repeat(1024));
        Rain("BadRain");
        Direction(new Vector(0, 0, 0));
        EmiterParticleCount(5);
    }
}
