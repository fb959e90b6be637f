// Base of the game's effect texture classes. At start-up, before the effect classes, the engine
// constructs one object of every class derived from FXTexture; the constructor names textures
// (Texture), their image files (File) and their frames in pixels (Rect, MultiRect), which the
// effect classes then use by name through FX.Texture.
public class FXTexture extends GameObject
{
    public native void Texture(String name);
    public native void File(String file);
    public native void Rect(int x0, int y0, int x1, int y1);
    public native void MultiRect(int x0, int y0, int x1, int y1, int xEnd, int yEnd);
}
