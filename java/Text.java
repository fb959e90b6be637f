// The game's texts: "Data/strings.scr" and any file loaded with FromFile hold String(key, text)
// pairs; Get replaces every &key& of a string with its text. Get reads the texts as code page 852,
// where the other readers of the table (ParseKeyword.GetSParam, Sprite.DisplayText) read them as
// Windows-1250: letters beyond ASCII come out right in one or the other.
public class Text extends GameObject
{
    public static native String Get(String text);
    public static native boolean FromFile(String path);
}
