public class UIWindow extends Sprite
{
}
