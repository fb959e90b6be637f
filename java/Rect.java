public class Rect
{
    public float fLeft;
    public float fRight;
    public float fTop;
    public float fBottom;

    public Rect()
    {
    }
}
