// A game that makes a level and, as its command line's word says, leaves it unlisted
// ("unlisted"), activates it without a view ("viewless"), activates it and shows it through a
// camera ("shown"), or shows a sprite on it ("menu"); it ends after 70 frames.
public class BlankFramesGame extends Game
{
    String sMode = "";
    int nFrames = 0;

    public void OnPreInitialize(String[] args)
    {
        sMode = args.length > 0 ? args[0] : "";
    }

    public void OnInitialize()
    {
        Module level = (Module) CreateObject("Module");
        level.SetName("blank");
        if (sMode.equals("unlisted"))
            return;
        level.Activate();
        if (sMode.equals("menu"))
            level.AddSprite((Sprite) level.CreateObject("Sprite"));
        if (!sMode.equals("shown"))
            return;
        Camera camera = (Camera) level.CreateObject("Camera");
        level.AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);
    }

    public void OnFrame()
    {
        if (++nFrames == 70)
            ExitGame();
    }
}
