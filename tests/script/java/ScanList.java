public class ScanList extends java.util.ArrayList<String>
{
}
