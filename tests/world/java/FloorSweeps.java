// The demo's floor laid out as a game programmer would, and the demo's car dropped on it from
// 100 up at each x, z given ("x z x z ..."): whether each sweep went free and how far it went.
public class FloorSweeps
{
    public static String Drop(Module level, String where)
    {
        String[] words = where.trim().split(" +");
        float[] points = new float[words.length];
        for (int i = 0; i < words.length; ++i)
            points[i] = Float.parseFloat(words[i]);
        MeshObject floor = (MeshObject) level.CreateObjectNoInit("MeshObject");
        floor.MeshName = "data\\Meshes\\Ground.3da";
        floor.InitObject();
        floor.ActivateOnModule();
        floor.EnableRendering(true);
        StringBuilder out = new StringBuilder();
        for (int i = 0; i + 1 < points.length; i += 2)
        {
            MeshObject car = (MeshObject) level.CreateObjectNoInit("MeshObject");
            car.MeshName = "data\\Meshes\\Car.3da";
            car.InitObject();
            car.SetPosition(new Vector(points[i], 100, points[i + 1]));
            car.ActivateOnModule();
            Vector motion = new Vector(0, -200, 0);
            boolean free = car.MoveByEllipsoid(motion);
            out.append(out.length() == 0 ? "" : "; ").append(Math.round(points[i])).append(",")
                .append(Math.round(points[i + 1])).append(free ? " free " : " stopped ")
                .append(Math.round(motion.fY * 100) / 100.0f);
            car.delete();
        }
        return out.toString();
    }
}
