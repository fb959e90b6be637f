// A Java thread of ThreadedGame that calls natives, writing down what each answered.
public class ThreadedGameWorker extends Thread
{
    final GameObject game;
    final ControlObject probe;
    final int rounds;
    String results = "";

    public ThreadedGameWorker(String name, GameObject game, ControlObject probe, int rounds)
    {
        super(name);
        this.game = game;
        this.probe = probe;
        this.rounds = rounds;
    }

    public void run()
    {
        for (int i = 0; i < rounds; ++i)
        {
            results += " text [" + Text.Get("&HELLO&") + "]";
            if (probe == null)
                continue;
            probe.SetPosition(new Vector(1, 2, 3));
            results += " made " + game.CreateObject("ControlObject");
            results += " name " + probe.GetName();
        }
    }
}
