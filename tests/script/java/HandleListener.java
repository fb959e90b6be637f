// A class that answers SetThisID itself, as a game may to learn its object's handle: it hears it
// for each of its objects, with the handle and with 0 when the object goes. Beside it a class
// that cannot be made without arguments, and one that answers nothing.
public class HandleListener extends GameObject
{
    public void SetThisID(int id)
    {
        super.SetThisID(id);
        Recorder.Add("SetThisID " + (id == 0 ? "0" : "handle"));
    }
}

class ArgumentsOnly extends GameObject
{
    public ArgumentsOnly(int value)
    {
    }
}

class PlainPeer extends GameObject
{
}
