public class NativeFixture
{
    public native int Twice(int value);

    public static int Call(int value)
    {
        return new NativeFixture().Twice(value);
    }
}
