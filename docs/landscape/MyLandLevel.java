// The game's own level class: the handlers and members of its levels, wherever they come from.
public class MyLandLevel extends Module
{
    public void OnCreate()  // for a level of a file, once the whole file is read
    {
        LogLine("MyLandLevel: " + getClass().getName() + " made");
    }
}
