public class Vector
{
    public float fX;
    public float fY;
    public float fZ;

    public Vector()
    {
    }

    public Vector(float x, float y, float z)
    {
        fX = x;
        fY = y;
        fZ = z;
    }
}
