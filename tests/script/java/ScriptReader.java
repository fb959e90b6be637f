// Reads .scr files through ParseKeyword, as game code does.
public class ScriptReader extends GameObject
{
    public ParseKeyword kept;

    // The statement's int, string and float parameters, and parameters out of range.
    public String Table(String path)
    {
        ParseKeyword first = ParseFile(path);
        String text = first.GetIParam(0) + "|" + first.GetSParam(0) + "|" + first.GetFParam(2) + "|"
            + first.GetIParam(5) + "|" + first.GetSParam(1) + "|" + first.GetSParam(1) + "|" + first.GetIParam(-1)
            + "|" + first.GetFParam(0) + "|" + first.GetIParam(2);
        first.delete();
        return text + "|" + first.nID;
    }

    // For each statement of the top level: whether it is named name, and its block's statements.
    public String Walk(String path, String name)
    {
        ParseKeyword first = ParseFile(path);
        String text = "";
        for (ParseKeyword statement = first; statement != null; statement = statement.GetNext())
        {
            text += statement.Equals(name) ? "Y" : "n";
            ParseKeyword child = statement.GetChild();
            if (child != null)
            {
                text += "{";
                for (; child != null; child = child.GetNext())
                    text += child.GetIParam(0);
                text += "}";
            }
        }
        if (first.nID != 0)
            first.delete();
        return text;
    }

    public int Count(String path)
    {
        ParseKeyword first = ParseFile(path);
        int count = 0;
        for (ParseKeyword statement = first; statement != null && statement.nID != 0; statement = statement.GetNext())
            ++count;
        String none = first.nID == 0 ? first.GetIParam(0) + " " + first.GetSParam(0) + " " + first.Equals("a")
                                        + " " + first.GetChild() + " " + first.GetNext() : "";
        if (first.nID == 0)
        {
            first.delete();
            return none.equals("0 null false null null") ? -1 : -2;
        }
        first.delete();
        return count;
    }

    // Handles of a deleted script, and a delete on a statement inside one.
    public String Stale(String path)
    {
        ParseKeyword first = ParseFile(path);
        ParseKeyword second = first.GetNext();
        second.delete();
        String text = second.nID != 0 ? "kept " + first.GetNext().GetIParam(0) : "gone";
        first.delete();
        text += " " + second.GetIParam(0) + " " + second.GetSParam(0) + " " + second.Equals("a") + " "
            + second.GetNext();
        second.delete();
        return text;
    }

    public String Foreign(int handle)
    {
        ParseKeyword fake = new ParseKeyword();
        fake.nID = handle;
        return fake.GetIParam(0) + " " + fake.GetChild();
    }
}
