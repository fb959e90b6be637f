public class Actor extends MeshObject
{
}
