// A level: its objects, grid, views, fog and landscape. The game updates and draws the levels it
// has activated.
public class Module extends GameObject
{
    public native void LoadTerrain(String fileName, float scale);
    public native void LoadTrees(String fileName);
    public native void LoadWater(String fileName, float height);
    public native void SetWaterLevel(float height);
    public native float GetWaterLevel();
    public native void InitGrid(float x, float y, float z);
    public native void InitGrid(float cellSizeX, float cellSizeZ, float x1, float x2, float y1, float y2, float z1, float z2);
    public native void SkyLoad(String fileName);
    public native void SkySetColor(float r, float g, float b);
    public native Vector SkyGetColor();
    public native void SkySetSunDir(float x, float y, float z);
    public native Vector SkyGetSunDir();
    public native void SkySetSunOpaque(float opacity);
    public native void SkySetLightTexture(String fileName);
    public native void SkySetBlinding(boolean on);
    // The terrain's horizon ring; the trees' level-of-detail factor and visibility range.
    public native void Terrain_EnableHorizon(boolean on);
    public native boolean Terrain_IsHorizonEnabled();
    public native void SetTreesLODSelectionFactor(float factor);
    public native void SetTreesVisibilityRange(float range);
    public native void FogSetColor(float r, float g, float b);
    public native Vector FogGetColor();
    public native void FogEnable(boolean on);
    public native void Activate();
    public native void Deactivate();
    public native void ActivateCamera(Camera cameraObject);
    public native Camera GetActiveCamera();
    public native void SetBackgroundColor(float r, float g, float b);
    public native void AddControlObject(ControlObject object);
    public native void RemoveControlObject(ControlObject object);
    public native void SetPathMap(String fileName);
    public native void SavePathMap(String fileName);
    public native void SetExtents(Vector extents);
    public native Vector GetExtents();
    public native void FogSetFar(float distance);
    public native float FogGetFar();
    public native void FogSetNear(float distance);
    public native float FogGetNear();
    public native void InitFXSystem();
    public native void SetPhUpdateGranularity(float step);
    public native int LoadStamp(String fileName);
    public native boolean IsOverlapped(Vector position, int stamp);
    public native void PutStamp(Vector position, int stamp);
    public native void RemoveStamp(Vector position, int stamp);

    // Views: the int names a view of this level.
    public native void ViewRenderTerrain(int view, boolean on);
    public native void ViewRenderTrees(int view, boolean on);
    public native void ViewRenderSky(int view, boolean on);
    public native void ViewRenderWater(int view, boolean on);
    public native void ViewRenderObjects(int view, boolean on);
    public native void ViewRenderGrass(int view, boolean on);
    public native int AddView(Camera camera, int x, int y, int width, int height);
    public native int AddView(Camera camera, float x, float y, float width, float height);
    public native void RemoveView(int handle);
    public native void ActivateView(int handle);
    public native void DeactivateView(int handle);
    public native void MoveViewToTop(int handle);
    public native void MoveViewToBottom(int handle);
    public native void SetViewOrigin(int handle, int x, int y);
    public native void SetViewOrigin(int handle, float x, float y);
    public native void SetViewSize(int handle, int width, int height);
    public native void SetViewSize(int handle, float width, float height);
    public native void ListenerOnViewActive(int handle, boolean on);
}
