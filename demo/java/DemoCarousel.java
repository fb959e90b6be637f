// The carousel of the demo level: its hub turns by the animation "turn" of its mesh's animation
// file, for ever, carrying the seats the level hangs on its arms.
public class DemoCarousel extends MeshObject
{
    public void OnCreate()
    {
        EnableRendering(true);
        int handle = PlayAnim("Hub", "turn", 0);
        LogLine("DemoCarousel: \"" + GetName() + "\" turns (animation " + handle + ", " + GetAnimLength("turn")
                + " s a turn)");
    }
}
