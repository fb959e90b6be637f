// The level, made from Java: fog, a camera with a view over the whole window, the ground, a
// walker that the arrow keys move, and a sprite in the corner.
public class MyLevel extends Module
{
    public void Build()
    {
        // From 300 units away things fade into the fog, and at 2500 they are gone in it. The
        // window's background takes the fog's colour. A new level's fog is off until switched on.
        FogSetColor(0.55f, 0.65f, 0.8f);
        FogSetNear(300.0f);
        FogSetFar(2500.0f);
        FogEnable(true);

        // The camera stands at eye and looks at target. The first vector is the direction row:
        // the camera looks along its opposite, so it points from the target to the eye.
        Camera camera = (Camera) CreateObject("Camera");
        Vector eye = new Vector(0.0f, 250.0f, 700.0f);
        Vector target = new Vector(0.0f, 50.0f, 0.0f);
        Vector back = new Vector(eye.fX - target.fX, eye.fY - target.fY, eye.fZ - target.fZ);
        camera.FromForwardUpPos(back, new Vector(0.0f, 1.0f, 0.0f), eye);
        // Floats: the view's corner and size as parts of the window (ints would be pixels).
        int view = AddView(camera, 0.0f, 0.0f, 1.0f, 1.0f);
        // Sounds are heard from this camera. Without this line they would be heard from the
        // origin, facing +z, wherever the camera stands.
        ListenerOnViewActive(view, true);

        // A plain MeshObject: made without its initialisation, given its MeshName, then
        // initialised, which loads the mesh. (CreateObject would load it at once, before the
        // name is set; on an object already made, set MeshName and call LoadMesh().)
        MeshObject ground = (MeshObject) CreateObjectNoInit("MeshObject");
        ground.MeshName = "data\\Meshes\\Ground.3da";
        ground.InitObject();
        ground.ActivateOnModule();  // into the level's grid: drawn, updated and heard from now on

        // A class of our own: its constructor sets MeshName, so the mesh loads as it is made.
        MyWalker walker = (MyWalker) CreateObject("MyWalker");
        walker.SetPosition(new Vector(0.0f, 0.0f, 0.0f));
        walker.ActivateOnModule();

        // A sprite: a picture 128 x 32 pixels, 16 pixels from the top left-hand corner. The
        // button's texture holds two pictures, one above the other (the button standing and lit):
        // the rectangle, in parts of the texture, takes the upper one.
        Sprite badge = (Sprite) CreateObject("Sprite");
        badge.SetPos(new Vector(16.0f, 16.0f, 0.0f));
        badge.SetSize(new Vector(128.0f, 32.0f, 0.0f));
        Rect standing = new Rect();
        standing.fRight = 1.0f;
        standing.fBottom = 0.5f;
        badge.SetTexture(badge.AddTexture("data/interface/button.tga"), standing);
        badge.Show();
        AddSprite(badge);
        LogLine("MyLevel: ready; the arrow keys move the walker, Escape ends the run");
    }
}
