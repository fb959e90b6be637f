public class ErrPrinter
{
    public static void Print()
    {
        System.err.print("a%db\n");
    }
}
