// A mesh object that hears noises: OnHearNoise(Actor source, float distance, int value) is raised
// on every actor near a MakeNoise.
public class Actor extends MeshObject
{
    // A noise at this actor: every other actor whose box overlaps the box of the radius around it
    // hears it, with this actor as the source.
    public native void MakeNoise(float radius, int value);
}
