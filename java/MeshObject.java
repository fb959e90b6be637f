public class MeshObject extends ControlObject
{
}
