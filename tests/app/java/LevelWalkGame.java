// A game whose levels change while the engine walks them, as its command line's word says:
// "activate" lists another level, "deactivate" takes its own level out of the list, "delete"
// deletes its own level and "delete another" the level after it, each from the OnMovieFinished
// of the first level's sprite (called while the levels' sprites draw); "deactivate on frame"
// takes the first level out from its own OnFrame (called while the levels update).
// The levels "first", "second" and "third" each have a sprite. In the sprite modes the second's and
// the third's play the movie before the first's and stay hidden until the change shows them: their
// movies have finished by then, so each says so the first time it is drawn. The game ends three
// frames after the change.
public class LevelWalkGame extends Game
{
    String sMode = "";
    int nFrames = 0;
    int nChangedAt = 0;
    LevelWalkModule first;
    LevelWalkModule second;
    LevelWalkModule third;

    public void OnPreInitialize(String[] args)
    {
        for (int i = 0; i < args.length; ++i)
            sMode += (i > 0 ? " " : "") + args[i];
    }

    LevelWalkModule Make(String name, boolean active)
    {
        LevelWalkModule level = (LevelWalkModule) CreateObject("LevelWalkModule");
        level.SetName(name);
        level.game = this;
        level.sprite = (LevelWalkSprite) level.CreateObject("LevelWalkSprite");
        level.sprite.SetName(name + "'s sprite");
        level.sprite.game = this;
        level.AddSprite(level.sprite);
        if (active)
            level.Activate();
        return level;
    }

    public void OnInitialize()
    {
        first = Make("first", true);
        second = Make("second", true);
        // Two levels listed: a third one makes the list grow.
        third = Make("third", !sMode.equals("activate"));
        if (sMode.equals("deactivate on frame"))
            return;
        second.sprite.PlayAVI("movies/blink.avi", 0);
        third.sprite.PlayAVI("movies/blink.avi", 0);
        first.sprite.bTrigger = true;
        first.sprite.Show();
        first.sprite.PlayAVI("movies/blink.avi", 0);
    }

    boolean Changed()
    {
        return nChangedAt > 0;
    }

    void Change()
    {
        LogLine("change: " + sMode);
        nChangedAt = nFrames;
        second.sprite.Show();
        third.sprite.Show();
        if (sMode.equals("activate"))
            third.Activate();
        else if (sMode.equals("deactivate") || sMode.equals("deactivate on frame"))
            first.Deactivate();
        else if (sMode.equals("delete"))
            first.delete();
        else if (sMode.equals("delete another"))
            second.delete();
    }

    public void OnFrame()
    {
        ++nFrames;
        if (sMode.equals("deactivate on frame") && nFrames == 2)
            first.bChangeOnFrame = true;
        if (Changed())
            LogLine("frame +" + (nFrames - nChangedAt));
        // A movie that never finishes ends the run too.
        if ((Changed() && nFrames - nChangedAt == 3) || nFrames == 20000)
        {
            LogLine("LevelWalkGame.ExitGame");
            ExitGame();
        }
    }
}
