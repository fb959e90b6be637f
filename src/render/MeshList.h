#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CMesh3DA;
class CMeshBase;
class CScriptKeyword;
struct CMaterialLayer;

// The engine's cache of loaded meshes: a mesh file is read once and shared by name (leading
// ".", "/" and "\" dropped, "/" read as "\", letter case ignored) with a reference count.
// Loading a ".3da" builds its materials from the file's material records, with textures from
// the texture manager and the optional ".mat" script beside the mesh applied, and attaches the
// optional ".colmap" collision map and ".normals" file. It also remembers, per path a model asked
// for, the levels of detail found beside the mesh and the files read beside it, so that the next
// model of that path touches no file. Main thread only.
class CMeshList
{
public:
    static constexpr size_t InitialCapacity = 512;
    static constexpr size_t MaxNameLength = 255;
    // The most levels of detail a model draws (the mesh and nine "_N.3da" files).
    static constexpr int MaxLevels = 10;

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

    // The levels a model of this path (as a model asks for it) loaded the last time, each with one
    // reference more, into apLevels; their count, 0 when the path's levels are not known (the
    // model then looks for its files and hands what it found to RememberLevels). Reads nothing.
    int AcquireLevels(std::string_view path, CMesh3DA** apLevels);
    // What a model found for a path: its mesh and the level files beside it, in order.
    void RememberLevels(std::string_view path, CMesh3DA* const* apLevels, int iCount);
    // A file beside a mesh whose levels are known (the animations of its objects), read the first
    // time it is asked for and kept with the levels: pBytes null when it is not there. False when
    // the path's levels are not known (the caller reads the file itself).
    bool FindSideFile(std::string_view path, std::string_view sidePath, const std::vector<uint8_t>*& pBytes);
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

    // Appends to "LoadedMeshes.txt" every name (as NormaliseName gives it) that Load is asked for
    // and does not hold yet, before the file is looked for; off by default.
    void SetLoadLogging(bool bOn) { m_bLogLoads = bOn; }

    int GetEntryCount() const { return int(m_aEntries.size()); }
    const std::string& GetEntryName(int i) const { return m_aEntries[size_t(i)]->m_sName; }
    int GetEntryRefCount(int i) const { return m_aEntries[size_t(i)]->m_iRefCount; }
    CMesh3DA* GetEntryMesh(int i) const { return m_aEntries[size_t(i)]->m_pMesh.get(); }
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

    // The levels found for a path, and the files read beside it (null: looked for, not there).
    struct SLevelSet
    {
        SEntry* m_apEntries[MaxLevels] = {};
        int m_iCount = 0;
        std::vector<std::pair<std::string, std::unique_ptr<std::vector<uint8_t>>>> m_aSideFiles;
    };

    SEntry* Find(const CMeshBase* pMesh);
    // m_sKey becomes the key of a path: its list name, lower-cased.
    const std::string& KeyOf(std::string_view path);
    SLevelSet* FindLevelSet(std::string_view path);

    // Entries in the order they were added (DumpMeshes and the entry queries), found by key and by mesh.
    std::vector<std::unique_ptr<SEntry>> m_aEntries;
    std::unordered_map<std::string, SEntry*> m_ByName;
    std::unordered_map<const CMeshBase*, SEntry*> m_ByMesh;
    std::unordered_map<std::string, SLevelSet> m_LevelSets;
    std::string m_sKey;
    bool m_bLogLoads = false;
};
