// A sprite of LevelWalkGame: says when its movie has finished; the trigger's has the game change
// its levels then.
public class LevelWalkSprite extends Sprite
{
    LevelWalkGame game;
    boolean bTrigger = false;

    public void OnMovieFinished()
    {
        LogLine(GetName() + ".OnMovieFinished");
        if (bTrigger)
            game.Change();
    }
}
