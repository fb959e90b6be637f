// A game's own kind of mesh object: an editing host works on it as the engine's MeshObject and
// saves it back under this name.
public class HostDoor extends MeshObject
{
    public void OnCreate()
    {
        throw new RuntimeException("HostDoor's game code ran inside the editing host");
    }
}
