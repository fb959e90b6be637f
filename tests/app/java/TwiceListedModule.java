// A level of TwiceListedGame: says each OnFrame; when told, deletes another level and itself.
public class TwiceListedModule extends Module
{
    TwiceListedModule victim;
    boolean bDeleteNow = false;

    public void OnFrame()
    {
        LogLine(GetName() + ".OnFrame");
        if (bDeleteNow)
        {
            bDeleteNow = false;
            victim.delete();
            delete();
        }
    }
}
