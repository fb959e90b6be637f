// A rectangle by its four edges: the part of a texture a sprite shows (Sprite.SetTexture,
// Sprite.SetTextureCoords), in parts of the texture from its top left-hand corner.
public class Rect
{
    /** The left edge. */
    public float fLeft;
    /** The right edge. */
    public float fRight;
    /** The top edge (the smaller value: it counts downwards). */
    public float fTop;
    /** The bottom edge. */
    public float fBottom;

    /** A rectangle whose four edges are 0. */
    public Rect()
    {
    }
}
