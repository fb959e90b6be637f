// Game code the landscape tests run: the landscape natives of Module and GameObject, answered as
// text.
public class LandscapeScript
{
    static String V(Vector v)
    {
        if (v == null)
            return "null";
        return Math.round(v.fX * 100) / 100.0f + "," + Math.round(v.fY * 100) / 100.0f + ","
            + Math.round(v.fZ * 100) / 100.0f;
    }

    // A level with nothing of its landscape but its water.
    public static String Bare(Module level)
    {
        StringBuilder out = new StringBuilder();
        out.append("horizon ").append(level.Terrain_IsHorizonEnabled());
        level.Terrain_EnableHorizon(true);
        out.append(" height ").append(level.TerrainHeight(10, 10));
        out.append(" size ").append(V(level.GetTerrainSize()));
        out.append(" faces ").append(level.GetFacesTerrain()).append(",").append(level.GetFacesTrees()).append(",")
            .append(level.GetFacesGrass());
        out.append(" water ").append(level.GetWaterLevel());
        out.append(" sky ").append(V(level.SkyGetColor())).append(" sun ").append(V(level.SkyGetSunDir()));
        level.SetTreesVisibilityRange(100);
        level.SetTreesLODSelectionFactor(2);
        level.LoadTerrain("ignored.raw", 1);
        return out.toString();
    }

    // The same level once the test has given it a terrain, trees and a sky script.
    public static String Dressed(Module level)
    {
        StringBuilder out = new StringBuilder();
        out.append("horizon ").append(level.Terrain_IsHorizonEnabled());
        level.Terrain_EnableHorizon(false);
        out.append(" -> ").append(level.Terrain_IsHorizonEnabled());
        out.append(" height ").append(Math.round(level.TerrainHeight(160, 0) * 100) / 100.0f);
        out.append(" size ").append(V(level.GetTerrainSize()));
        level.SetTreesVisibilityRange(5000);
        level.SetTreesLODSelectionFactor(0.5f);
        level.SkyLoad("sun.sky");
        level.SkySetColor(0.5f, 0.25f, 1);
        out.append(" sky ").append(V(level.SkyGetColor()));
        level.SkySetSunDir(0, 0, -1);
        level.SkySetSunOpaque(0.5f);
        level.SkySetBlinding(false);
        out.append(" sun ").append(V(level.SkyGetSunDir()));
        return out.toString();
    }

    public static void Disable(GameObject anyone)
    {
        anyone.DisableTrees();
    }

    // Probes of a wheel's kind, from 0.02 above the ground to 100 below it, each starting beside a
    // line x = k * 1600 or z = k * 1600 (k = 1 .. 15, eight rows across) and running straight down,
    // across the line or away from it: how many there were, and those that did not stop on the
    // ground ("x,y,z -> x,y,z: miss" or "...: at x,y,z").
    public static String NodeLineProbes(Module level)
    {
        float[] starts = {-0.05f, 0.05f, -0.15f};
        float[] runs = {0.0f, 0.1f, -0.1f, 3.0f};
        int probes = 0;
        StringBuilder misses = new StringBuilder();
        for (int axis = 0; axis < 2; ++axis)
            for (int k = 1; k <= 15; ++k)
                for (int row = 0; row < 8; ++row)
                    for (float s : starts)
                        for (float r : runs)
                        {
                            float line = k * 1600.0f, other = 1000.0f + row * 3100.0f;
                            float x0 = axis == 0 ? line + s : other, z0 = axis == 0 ? other : line + s;
                            float x1 = axis == 0 ? line + s + r : other, z1 = axis == 0 ? other : line + s + r;
                            Vector start = new Vector(x0, level.TerrainHeight(x0, z0) + 0.02f, z0);
                            Vector end = new Vector(x1, level.TerrainHeight(x1, z1) - 100.0f, z1);
                            String from = V(start) + " -> " + V(end);
                            ++probes;
                            Collision hit = level.TraceTerrain(start, end);
                            if (hit == null)
                                misses.append(" | ").append(from).append(": miss");
                            else if (Math.abs(end.fY - level.TerrainHeight(end.fX, end.fZ)) > 0.01f)
                                misses.append(" | ").append(from).append(": at ").append(V(end));
                        }
        return probes + " probes" + misses;
    }
}
