// A game whose levels are activated twice and then deleted: in OnInitialize, in its own OnFrame,
// and by a level's OnFrame while the game walks its levels (a level deleting itself and one
// further down the list). Each level says when it runs; the game ends with ExitGame.
public class TwiceListedGame extends Game
{
    int nFrames = 0;
    TwiceListedModule second;
    TwiceListedModule third;

    TwiceListedModule Make(String name, int activations)
    {
        TwiceListedModule level = (TwiceListedModule) CreateObject("TwiceListedModule");
        level.SetName(name);
        for (int i = 0; i < activations; ++i)
            level.Activate();
        return level;
    }

    public void OnInitialize()
    {
        Make("first", 2).delete();
        second = Make("second", 2);
        third = Make("third", 2);
        third.victim = Make("fourth", 1);
        GameObject probe = third.victim.CreateObject("TwiceListedProbe");
        probe.SetName("fourth's probe");
        probe.ActivateOnModule();
        Make("fifth", 1);
        LogLine("TwiceListedGame.OnInitialize done");
    }

    public void OnFrame()
    {
        ++nFrames;
        LogLine("TwiceListedGame frame " + nFrames);
        if (nFrames == 2)
            second.delete();
        else if (nFrames == 3)
            third.bDeleteNow = true;
        else if (nFrames == 5)
        {
            LogLine("TwiceListedGame.ExitGame");
            ExitGame();
        }
    }
}
