// Base of the game's effect classes. At start-up the engine constructs one object of every class
// derived from FX (at any depth); the constructor describes effects by calling the natives
// below, which build the engine's effect definitions. The object itself is not kept.
//
// A sequence is a time line of elements: Sequence starts one, each element (Expl, Light, Mesh,
// ExecuteFX) starts at the time cursor, Delay moves the cursor on. Properties that change over an
// element's life are given as keys: a context native (Position, Size, Alpha ...) and then one v
// per key. The Dyn forms read a property from a field of the object that starts the effect.
// Times are milliseconds. A call that has nothing to act on, or a value out of range, is
// refused with a warning naming the caller.
//
// A particle system (ParticleSystem) is an emitter and its particles, and the particles end with
// the emitter: when its EmiterLifeTime is over, every particle goes, whatever its
// ParticleLifeTime. An emitter that is not continuous makes all its particles as it starts, so a
// burst of 400 ms whose particles live 1500 ms shows nothing after 400 ms: give such an emitter a
// life time at least as long as its particles' (starting one that is shorter says so once for the
// particle system).
public class FX extends GameObject
{
    // Sequences and elements.
    public native void Texture(String textureName);
    public native void Sequence(String name);
    public native void Expl();
    public native void Light();
    public native void ExecuteFXTrace(String traceName);
    public native void ExecuteFXTraceDyn(String field);
    public native void ExecuteFX(String sequenceName);
    public native void ExecuteFXDyn(String field);
    public native void Delay(double milliseconds);
    public native void TowardsToCamera(int flag);
    public native void TowardsToCameraDyn(String field);
    public native void SymCoords(int flag);
    public native void SymCoordsDyn(String field);
    public native void Duration(double milliseconds);
    public native void DurationDyn(String field);
    public native void LightRange(double range);
    public native void LightRangeDyn(String field);
    public native void SeqDuration(double milliseconds);
    public native void SeqDurationDyn(String field);
    public native void TextureRepeat(double repeat);
    public native void BlendMode(int mode);
    public native void BlendModeDyn(String field);
    public native void Repeat(double milliseconds);
    public native void RepeatDyn(String field);
    public native void Mesh();
    public native void MeshFile(String file);
    public native void MeshFileDyn(String field);

    // Property values for the context selected last.
    public native void v(double a);
    public native void vDyn(String a);
    public native void v(double a, double b);
    public native void vDyn(String a, String b);
    public native void v(double a, double b, double c);
    public native void vDyn(String a, String b, String c);
    public native void v(double a, double b, double c, double d);
    public native void vDyn(String a, String b, String c, String d);
    public native void Position();
    public native void Offset();
    public native void Rotation();
    public native void Size();
    public native void Scale();
    public native void Alpha();
    public native void LightColor();
    public native void BlindColor();
    public native void RandomPosition();
    public native void RandomRotation();
    public native void RandomSize();
    public native void RandomAlpha();

    // Traces, blinds, rains and particle systems.
    public native void Trace(String name);
    public native void TraceClipped(String name);
    public native void Blind(String name);
    public native void Rain(String name);
    public native void Density(double density);
    public native void DensityDyn(String field);
    public native void Speed(double speed);
    public native void SpeedDyn(String field);
    public native void Direction(Vector direction);
    public native void DirectionDyn(String x, String y, String z);
    public native void DirVariation(Vector variation);
    public native void DirVariationDyn(String x, String y, String z);
    public native void BoxScaleFactor(Vector scale);
    public native void BoxScaleFactorDyn(String x, String y, String z);
    public native void ParticleSystem(String name);
    public native void EmiterSize(double minimum, double maximum);
    public native void EmiterSizeDyn(String minimum, String maximum);
    public native void EmiterLifeTime(double milliseconds);
    public native void EmiterLifeTimeDyn(String field);
    public native void EmiterParticleCount(int count);
    public native void EmiterParticleCountDyn(String field);
    public native void EmiterContinuous(int flag);
    public native void EmiterContinuousDyn(String field);
    public native void ParticleLifeTime(double milliseconds);
    public native void ParticleLifeTimeDyn(String field);
    public native void ParticleDirVariation(double minimum, double maximum);
    public native void ParticleDirVariationDyn(String minimum, String maximum);
    public native void ParticleMass(double mass);
    public native void ParticleMassDyn(String field);
    public native void ParticleVelocity(double velocity);
    public native void ParticleVelocityDyn(String field);
    public native void ParticleForce(Vector force);
    public native void ParticleForceDyn(String x, String y, String z);
    public native void Particle(int kind);
    public native void ParticleTrace(String traceName);
    public native void ParticleTraceDyn(String field);
    public native void ParticleTail();
    public native void TailRepeat(double milliseconds);
    public native void TailRepeatDyn(String field);
    public native void MeshPieces(Vector grid);
}
