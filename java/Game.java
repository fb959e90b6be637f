public class Game extends GameObject
{
}
