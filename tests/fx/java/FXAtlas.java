// The effect textures of the definition dump: an atlas of 64-pixel frames on a 256 x 256
// image, the same image cut only up to x = 200, and a frame given before the file.
public class FXAtlas extends FXTexture
{
    public FXAtlas()
    {
        Texture("Atlas");
        File("atlas.png");
        MultiRect(0, 0, 64, 64, 256, 256);
        Texture("Narrow");
        File("atlas.png");
        MultiRect(0, 0, 64, 64, 200, 256);
        Texture("Early");
        Rect(0, 0, 64, 32);
        File("atlas.png");
    }
}
