// A game on the demo's landscape: its terrain, pines, grass and lake, under the demo's sky.
// Escape ends the run.
public class MyLandGame extends Game
{
    static final int KEY_ESCAPE = 0x01;

    public void OnInitialize()
    {
        MyLandLevel level = (MyLandLevel) LoadModule("data/Levels/Demo.lvl");
        level.SkyLoad("data/Landscape/Sky.scr");  // the level file brings no sky
        Camera camera = (Camera) level.CreateObject("Camera");
        // The eye on a hillside south of the lake, 250 units above the ground; the target across
        // the lake. As in the first scene, the camera's first vector is eye minus target.
        float x = 7632.0f, z = 5241.0f;
        Vector eye = new Vector(x, level.TerrainHeight(x, z) + 250.0f, z);
        Vector target = new Vector(9000.0f, 950.0f, 9000.0f);
        Vector back = new Vector(eye.fX - target.fX, eye.fY - target.fY, eye.fZ - target.fZ);
        camera.FromForwardUpPos(back, new Vector(0.0f, 1.0f, 0.0f), eye);
        level.AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);
        level.Activate();
        RegisterKeyRequest();  // OnInputKey below hears the keys from now on
    }

    public void OnInputKey(int key, boolean pressed, char character)
    {
        if (key == KEY_ESCAPE && pressed)
            ExitGame();
    }
}
