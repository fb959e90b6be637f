// A game whose own Java threads call natives: a native on an object, a static one, one that makes
// objects and a base native of GameObject, each twice by one thread and the static one by a
// second thread. The game itself goes on and ends with ExitGame.
public class ThreadedGame extends Game
{
    int nFrames = 0;
    ControlObject probe;

    public void OnInitialize()
    {
        Module level = (Module) CreateObject("Module");
        probe = (ControlObject) level.CreateObject("ControlObject");
        probe.SetName("probe");
    }

    public void OnFrame()
    {
        if (++nFrames == 1)
        {
            ThreadedGameWorker worker = new ThreadedGameWorker("ThreadedGame worker", this, probe, 2);
            ThreadedGameWorker helper = new ThreadedGameWorker("ThreadedGame helper", null, null, 1);
            worker.start();
            helper.start();
            try
            {
                worker.join();
                helper.join();
            }
            catch (InterruptedException e)
            {
                LogLine("ThreadedGame interrupted");
            }
            Vector position = probe.GetPosition();
            LogLine("ThreadedGame worker:" + worker.results + "; helper:" + helper.results);
            LogLine("ThreadedGame after the threads: " + probe.GetName() + " at " + position.fX + " " + position.fY
                    + " " + position.fZ + ", " + GetObjectsFromClass("ControlObject").length + " ControlObject, text ["
                    + Text.Get("&HELLO&") + "]");
        }
        else if (nFrames == 2)
        {
            LogLine("ThreadedGame.ExitGame");
            ExitGame();
        }
    }
}
