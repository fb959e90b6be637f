// A plain object of a TwiceListedModule level: says each OnFrame.
public class TwiceListedProbe extends GameObject
{
    public void OnFrame()
    {
        LogLine(GetName() + ".OnFrame");
    }
}
