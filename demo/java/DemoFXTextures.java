// The pictures of the demo's effects, one frame each: a fireball, a spark, a scorch mark and a
// rain drop (written at build time beside the menu's pictures).
public class DemoFXTextures extends FXTexture
{
    public DemoFXTextures()
    {
        Texture("DemoFire");
        File("data/interface/fxfire.tga");
        Rect(0, 0, 64, 64);
        Texture("DemoSpark");
        File("data/interface/fxspark.tga");
        Rect(0, 0, 16, 16);
        Texture("DemoScorch");
        File("data/interface/fxscorch.tga");
        Rect(0, 0, 64, 64);
        Texture("DemoDrop");
        File("data/interface/fxdrop.tga");
        Rect(0, 0, 8, 32);
    }
}
