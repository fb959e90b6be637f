// A game that shows a level through one camera in a full-window view, with a mesh object in
// front of the camera and a textured sprite, and at its fifth frame deletes what its command
// line's word names from its OnFrame: "camera", "level", "view" (removed from the level), "mesh"
// (the mesh object) or "sprite". It ends ten frames later.
public class DeletingGame extends Game
{
    String sMode = "";
    int nFrames = 0;
    Module level;
    Camera camera;
    int nView;
    MeshObject mesh;
    Sprite sprite;

    public void OnPreInitialize(String[] args)
    {
        sMode = args.length > 0 ? args[0] : "";
    }

    public void OnInitialize()
    {
        level = (Module) CreateObject("Module");
        level.SetName("shown");
        level.InitGrid(1000.0f, 1000.0f, -10000.0f, 10000.0f, -10000.0f, 10000.0f, -10000.0f, 10000.0f);
        level.Activate();
        camera = (Camera) level.CreateObject("Camera");
        camera.SetPosition(new Vector(0.0f, 0.0f, 0.0f));
        nView = level.AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);
        mesh = (MeshObject) level.CreateObjectNoInit("MeshObject");
        mesh.MeshName = "data\\Meshes\\cube.3da";
        mesh.InitObject();
        mesh.EnableRendering(true);
        mesh.SetPosition(new Vector(0.0f, 0.0f, -300.0f));
        sprite = (Sprite) level.CreateObject("Sprite");
        sprite.SetBackground("data/Meshes/stone.tga");
        sprite.SetPos(new Vector(0.0f, 0.0f, 0.0f));
        sprite.SetSize(new Vector(0.25f, 0.25f, 0.0f));
        level.AddSprite(sprite);
        sprite.Show();
    }

    public void OnFrame()
    {
        ++nFrames;
        if (nFrames == 5)
        {
            if (sMode.equals("camera"))
                camera.delete();
            else if (sMode.equals("level"))
                level.delete();
            else if (sMode.equals("view"))
                level.RemoveView(nView);
            else if (sMode.equals("mesh"))
                mesh.delete();
            else if (sMode.equals("sprite"))
                sprite.delete();
            LogLine("DeletingGame deleted the " + sMode);
        }
        if (nFrames == 15)
        {
            LogLine("DeletingGame.ExitGame");
            ExitGame();
        }
    }
}
