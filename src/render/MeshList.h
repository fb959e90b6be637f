#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMesh3DA;
class CMeshBase;
class CScriptKeyword;
struct CMaterialLayer;

// The engine's cache of loaded meshes: a mesh file is read once and shared by name (leading
// ".", "/" and "\" dropped, "/" read as "\", letter case ignored) with a reference count.
// Loading a ".3da" builds its materials from the file's material records, with textures from
// the texture manager and the optional ".mat" script beside the mesh applied, and attaches the
// optional ".colmap" collision map and ".normals" file. Main thread only.
class CMeshList
{
public:
    static constexpr size_t InitialCapacity = 512;
    static constexpr size_t MaxNameLength = 255;

    // Empty; registers the console command "DumpMeshes".
    CMeshList();
    ~CMeshList();
    CMeshList(const CMeshList&) = delete;
    CMeshList& operator=(const CMeshList&) = delete;

    // The engine's mesh list, or null while there is none.
    static CMeshList* Instance();

    // The shared mesh of a path: a known name gains a reference (whatever bAddRef says); a new
    // ".3da" file is loaded and entered with one reference, or none without bAddRef. Null for a
    // missing or refused file, a name without an extension, ".god" and any other extension.
    CMesh3DA* Load(std::string_view path, int iBuildMode, int iOption, bool bAddRef);
    // One reference less; the mesh stays until PurgeUnused. Unknown meshes are ignored.
    void Release(const CMeshBase* pMesh);
    // Destroys every mesh without references (when a level goes).
    void PurgeUnused();
    // Destroys every mesh whatever its count, while the OpenGL library is loaded; afterwards it
    // only names the meshes left (their materials would reach the driver).
    void ReleaseAll();

    // Module loading hooks; nothing to do.
    void BeginModuleLoad() {}
    void EndModuleLoad() {}
    void ModuleReleased() {}

    // Reads a ".3da" file and builds its materials, collision map and normals; null when the
    // file cannot be read or the mesh refuses it (logged with the reason).
    CMesh3DA* LoadMeshFile(std::string_view path, int iBuildMode, int iOption);
    // Applies the statements of a ".mat" script for material number iMaterial to its layer.
    static void ApplyMaterialScript(const CScriptKeyword* pScript, int iMaterial, CMaterialLayer& layer);

    // "MeshInfo.log": name, triangle total and references of every entry.
    void DumpMeshes() const;

    // Appends the name of every mesh read from a file to "LoadedMeshes.txt"; off by default.
    void SetLoadLogging(bool bOn) { m_bLogLoads = bOn; }

    int GetEntryCount() const { return int(m_aEntries.size()); }
    const std::string& GetEntryName(int i) const { return m_aEntries[size_t(i)].m_sName; }
    int GetEntryRefCount(int i) const { return m_aEntries[size_t(i)].m_iRefCount; }
    CMesh3DA* GetEntryMesh(int i) const { return m_aEntries[size_t(i)].m_pMesh.get(); }
    // The position the mesh's entry had when it was added (kept through purges, so that
    // models of one mesh are drawn together); -1 for an unknown mesh.
    int GetAddedIndex(const CMeshBase* pMesh) const;

    // The name as the list keys it.
    static std::string NormaliseName(std::string_view path);

private:
    struct SEntry
    {
        std::string m_sName;
        int m_iRefCount = 0;
        int m_iAddedIndex = 0;
        std::unique_ptr<CMesh3DA> m_pMesh;
    };

    SEntry* Find(const CMeshBase* pMesh);

    std::vector<SEntry> m_aEntries;
    bool m_bLogLoads = false;
};
