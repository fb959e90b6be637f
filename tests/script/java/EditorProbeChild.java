// A class below EditorProbe: the editor writes the fields of its objects too.
public class EditorProbeChild extends EditorProbe
{
}
