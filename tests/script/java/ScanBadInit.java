// A game class whose static initialiser throws: the VM will not load it, and the scan says why.
public class ScanBadInit extends GameObject
{
    static int limit = Limit();

    static int Limit()
    {
        throw new IllegalStateException("no limit in the settings");
    }
}
