import java.util.ArrayList;

// The calls fixture classes received, read back by the tests.
public class Recorder
{
    private static final ArrayList<String> calls = new ArrayList<String>();

    public static void Add(String call)
    {
        calls.add(call);
    }

    public static String Take()
    {
        String text = String.join(";", calls);
        calls.clear();
        return text;
    }
}
