public class Sprite extends GameObject
{
}
