// A level of LevelWalkGame with its sprite: once the game's levels have changed, says each
// OnFrame; when told, changes them from its OnFrame.
public class LevelWalkModule extends Module
{
    LevelWalkGame game;
    LevelWalkSprite sprite;
    boolean bChangeOnFrame = false;

    public void OnFrame()
    {
        if (bChangeOnFrame)
        {
            bChangeOnFrame = false;
            game.Change();
        }
        if (game.Changed() && game.sMode.equals("deactivate on frame"))
            LogLine(GetName() + ".OnFrame");
    }
}
