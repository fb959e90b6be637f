// A walker: a mesh object that the left and right arrow keys move, with a sound at each step.
public class MyWalker extends MeshObject
{
    static final int KEY_LEFT = 0xCB;
    static final int KEY_RIGHT = 0xCD;

    public MyWalker()
    {
        // The engine's own field. Declaring "public String MeshName" here again would hide it,
        // and the engine, which reads MeshObject's, would find no name.
        MeshName = "data\\Meshes\\Walker.3da";
    }

    public void OnCreate()
    {
        RegisterKeyRequest();
    }

    public void OnInputKey(int key, boolean pressed, char character)
    {
        if (!pressed || (key != KEY_LEFT && key != KEY_RIGHT))
            return;
        Vector at = GetPosition();
        at.fX += key == KEY_RIGHT ? 150.0f : -150.0f;
        SetPosition(at);
        PlaySound("carousel");  // data/sounds/carousel.wav
        LogLine("MyWalker: at x " + at.fX);
    }
}
