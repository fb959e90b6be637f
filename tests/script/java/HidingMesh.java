// A mesh object class written as a newcomer would: it declares the engine's field again, so the
// engine, which reads MeshObject's own, finds no mesh name.
public class HidingMesh extends MeshObject
{
    public String MeshName = "data\\Meshes\\Box.3da";
    public int iOwn;
}
