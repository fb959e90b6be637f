public class Window extends Sprite
{
}
