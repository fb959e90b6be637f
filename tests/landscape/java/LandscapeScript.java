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
}
