public class Camera extends GameObject
{
}
