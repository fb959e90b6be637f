// A burst of sparks whose particles are made to live longer than their emitter: they end with it.
public class FXSparks extends FX
{
    public FXSparks()
    {
        ParticleSystem("Sparks");
        EmiterParticleCount(30);
        EmiterLifeTime(400);
        ParticleLifeTime(1500);
        ParticleVelocity(200);
    }
}
