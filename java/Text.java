public class Text extends GameObject
{
}
