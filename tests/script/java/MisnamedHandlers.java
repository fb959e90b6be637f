// Handlers written with the wrong arguments: the engine never calls them. OnPostUpdate comes in
// both forms; the one the engine calls is there, so the other is an overload of the game's own.
public class MisnamedHandlers extends GameObject
{
    public void OnFrame(float seconds)
    {
    }

    public void OnInputKey(int key, boolean pressed, int character)
    {
    }

    public void OnPostUpdate()
    {
    }

    public void OnPostUpdate(int step)
    {
    }

    // Named like a handler of Sprite, which this class is not: no handler of its.
    public void OnKeyPressed(int key)
    {
    }
}
