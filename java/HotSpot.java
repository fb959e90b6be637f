// A place of a level that actors enter and leave; the game gives it its meaning.
public class HotSpot extends GameObject
{
}
