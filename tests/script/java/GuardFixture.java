// Calls of engine natives with arguments the guarded-natives test cannot give through NativeWalk.
public class GuardFixture
{
    public static GameObject CreateNoSuchClass(GameObject self)
    {
        return self.CreateObject("NoSuchClass");
    }

    public static void HideConsole(GameObject self)
    {
        self.ShowConsolePage(null);
    }
}
