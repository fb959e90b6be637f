// The game's texts: "Data/strings.scr" and any file loaded with FromFile hold String(key, text)
// pairs; Get replaces every &key& of a string with its text.
public class Text extends GameObject
{
    public static native String Get(String text);
    public static native boolean FromFile(String path);
}
