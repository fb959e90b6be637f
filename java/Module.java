public class Module extends GameObject
{
}
