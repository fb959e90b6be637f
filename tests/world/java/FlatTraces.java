// The demo's ground and walker laid out as a game does (InitGrid, then MeshObjects placed and
// activated from Java), traced from Java with TraceObjects and CheckTraceAbsolute: what each
// trace gave back to this class.
public class FlatTraces
{
    // setup: "cell low high x y z type moved": a grid of that cell size over low..high in x and z
    // (cell 0: InitGrid(high, 1000, high), the grid a game gets from the three-number form), the
    // ground at (x, y, z), the walker standing on it 1500 further along x and z, both traced by
    // type (-1: the default, not set); moved 1: both join the level at the origin and are moved
    // there after.
    // segments: "x y z x y z" start and end, separated by ";". For each segment, "|" separated:
    // what TraceObjects met ("-", or the object, where its end was left and the normal) and which
    // of ground (g) and walker (w) CheckTraceAbsolute from the start to the end sees.
    public static String Trace(Module level, String setup, String segments)
    {
        float[] s = Numbers(setup);
        if (s[0] == 0)
            level.InitGrid(s[2], 1000, s[2]);
        else
            level.InitGrid(s[0], s[0], s[1], s[2], -1000, 1000, s[1], s[2]);
        boolean moved = s[7] != 0;
        MeshObject ground = Place(level, "data\\Meshes\\Ground.3da", new Vector(s[3], s[4], s[5]), (int) s[6], moved);
        MeshObject walker = Place(level, "data\\Meshes\\Walker.3da", new Vector(s[3] + 1500, s[4], s[5] + 1500), (int) s[6], moved);
        ControlObject eye = (ControlObject) level.CreateObjectNoInit("ControlObject");
        eye.InitObject();
        StringBuilder out = new StringBuilder();
        for (String segment : segments.split(";"))
        {
            float[] p = Numbers(segment);
            Vector start = new Vector(p[0], p[1], p[2]);
            Vector end = new Vector(p[3], p[4], p[5]);
            Collision hit = level.TraceObjects(start, end);
            if (out.length() > 0)
                out.append("|");
            if (hit == null)
                out.append("-");
            else
                out.append(hit.Obstacle == ground ? "ground" : hit.Obstacle == walker ? "walker" : "other").append("@")
                    .append(Text(end)).append(" n").append(Text(hit.vNormal));
            Vector from = new Vector(p[0], p[1], p[2]);
            Vector to = new Vector(p[3], p[4], p[5]);
            String sight = (eye.CheckTraceAbsolute(ground, from, to) ? "g" : "") + (eye.CheckTraceAbsolute(walker, from, to) ? "w" : "");
            out.append(" los:").append(sight);
        }
        eye.delete();
        walker.delete();
        ground.delete();
        return out.toString();
    }

    static MeshObject Place(Module level, String mesh, Vector where, int type, boolean moved)
    {
        MeshObject object = (MeshObject) level.CreateObjectNoInit("MeshObject");
        object.MeshName = mesh;
        object.InitObject();
        if (!moved)
            object.SetPosition(where);
        if (type >= 0)
            object.SetTraceCollType(type);
        object.ActivateOnModule();
        if (moved)
            object.SetPosition(where);
        return object;
    }

    static float[] Numbers(String text)
    {
        String[] words = text.trim().split(" +");
        float[] numbers = new float[words.length];
        for (int i = 0; i < words.length; ++i)
            numbers[i] = Float.parseFloat(words[i]);
        return numbers;
    }

    static String Number(float v)
    {
        return String.valueOf(Math.round(v * 100) / 100.0);
    }

    static String Text(Vector v)
    {
        return Number(v.fX) + "," + Number(v.fY) + "," + Number(v.fZ);
    }
}
