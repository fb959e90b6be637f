// The cheapest handler and natives there are, for timing the dispatch around them.
public class BenchObject extends GameObject
{
    public void OnFrame()
    {
    }

    public native void Touch();
    public native void TouchBare();

    public void TouchMany(int count)
    {
        for (int i = 0; i < count; ++i)
            Touch();
    }

    public void TouchBareMany(int count)
    {
        for (int i = 0; i < count; ++i)
            TouchBare();
    }
}
