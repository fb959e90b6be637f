// A point, a direction or a size: three floats. In a level the frame is right-handed with y up;
// a sprite's place and size are pixels from the window's top left-hand corner in x and y.
public class Vector
{
    /** The x component. */
    public float fX;
    /** The y component (up, in a level). */
    public float fY;
    /** The z component. */
    public float fZ;

    /** (0, 0, 0). */
    public Vector()
    {
    }

    /** (x, y, z). */
    public Vector(float x, float y, float z)
    {
        fX = x;
        fY = y;
        fZ = z;
    }
}
