// A native taking more Vectors than its guard keeps the reads of: the fifth is read and checked
// on the guard's slow road, and by the native itself.
public class VectorsFixture
{
    public static native float Sum(Vector a, Vector b, Vector c, Vector d, Vector e);

    // Sum of five Vectors (x, 1, 1).
    public static float Call(float a, float b, float c, float d, float e)
    {
        return Sum(new Vector(a, 1, 1), new Vector(b, 1, 1), new Vector(c, 1, 1), new Vector(d, 1, 1),
                   new Vector(e, 1, 1));
    }
}
