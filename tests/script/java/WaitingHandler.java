// A handler that calls into the engine, which waits there for something outside the game (as a
// level made in a handler waits for its network server) until the file "stop" appears in the
// current folder.
public class WaitingHandler extends GameObject
{
    public native void WaitInEngine();

    public void OnFrame()
    {
        WaitInEngine();
    }
}
