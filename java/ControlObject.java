public class ControlObject extends GameObject
{
}
