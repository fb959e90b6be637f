/*
 * Loads mesh files and shares them between models under a normalised, lower-cased name. m_aEntries
 * owns the entries, while m_ByName, m_ByMesh and the level sets hold plain pointers to them, so
 * those pointers must go no later than the entry itself. Load looks a name up and, when it is new,
 * has LoadMeshFile read the file, build its materials and apply its script before an entry is
 * made. Release merely counts down; destruction happens in PurgeUnused and ReleaseAll. KeyOf
 * builds its result in one shared buffer, so a key is good until the next call.
 */
#include "render/MeshList.h"

#include "core/EngineGlobals.h"
#include "core/Console.h"
#include "core/Log.h"
#include "core/RunLogFile.h"
#include "core/ScriptParser.h"
#include "platform/FileSystem.h"
#include "platform/TextCase.h"
#include "render/GLFunctionTable.h"
#include "render/MaterialManager.h"
#include "render/Mesh3DA.h"
#include "render/TextureManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// The path with the extension after its last "." replaced; empty without a ".".
std::string ReplaceExtension(std::string_view path, std::string_view extension)
{
    // The last dot of the whole path counts, even one in a folder name: "a.b\mesh" with ".mat"
    // gives "a.mat". The extension passed in brings its own dot.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    return std::string(path.substr(0, dot)).append(extension);
}

int32_t DumpMeshesCommand(std::span<const CConsoleParam>)
{
    if (CMeshList* instance = CMeshList::Instance())
        instance->DumpMeshes();
    return ConsoleCommandDone;
}

// Blend classes of a mesh material and the state words they draw with.
enum EBlendClass
{
    // These values are not state words themselves; StateOfBlendClass turns them into one.
    BlendOpaque = 0,
    BlendAlphaTested = 1,
    BlendAlpha = 2,
    BlendSky = 3,
};

// The sky word is the alpha word with the bits 0x0B added. A class without a case of its own,
// BlendOpaque included, gives 0.
int StateOfBlendClass(int iClass)
{
    switch (iClass)
    {
    case BlendAlphaTested:
        return 0x30;
    case BlendAlpha:
        return 0x6300;
    case BlendSky:
        return 0x630B;
    default:
        return 0;
    }
}

// Appends a modifier to a stage, or says why it cannot.
CTexCoordMod* AddModifier(CMaterialStage& stage, int iMaterial, int iStage)
{
    // A full stage keeps the modifiers it has, and the new one is dropped with a log line. Callers
    // must therefore test the result for null.
    if (stage.m_iModCount >= CMaterialStage::MaxMods)
    {
        CrashLogPrintf("MatScript: material %d, texture %d: cant add mod: no free mod slots!\n", iMaterial, iStage);
        return nullptr;
    }
    // The slot is cleared before it is handed out, so a caller sets just the fields its kind needs
    // and the others keep their defaults.
    CTexCoordMod& mod = stage.m_aMods[stage.m_iModCount++];
    mod = {};
    return &mod;
}

// A missing parameter reads as 0, the same as a written 0: a "Material" block without a number
// addresses material 0.
int IntParam(const CScriptKeyword& keyword, size_t i)
{
    const CScriptParam* pParam = keyword.GetParam(i);
    return pParam ? pParam->GetInt() : 0;
}

float FloatParam(const CScriptKeyword& keyword, size_t i)
{
    const CScriptParam* pParam = keyword.GetParam(i);
    return pParam ? pParam->GetFloat() : 0.0f;
}

// Statements take effect in script order: a later TexEnv replaces an earlier one, while the
// modifiers are appended after those the stage already has. Unknown keywords are passed over
// without a message.
void ApplyTextureStatements(const CScriptKeyword* pStatements, CMaterialStage& stage, int iMaterial, int iStage)
{
    for (const CScriptKeyword* pKeyword = pStatements; pKeyword; pKeyword = pKeyword->m_pNext)
    {
        const CScriptKeyword& keyword = *pKeyword;
        if (keyword.IsNamed("TexEnv"))
        {
            // 0 selects GL_ADD and 1 GL_MODULATE, so a TexEnv without a parameter means GL_ADD.
            // Any other value leaves the mode the stage had.
            const int iValue = IntParam(keyword, 0);
            if (iValue == 0 || iValue == 1)
                stage.m_iEnvMode = iValue == 0 ? GL_ADD : GL_MODULATE;
            else
                CrashLogPrintf("MatScript: material %d, texture %d, TexEnv parameter out of range\n!", iMaterial,
                               iStage);
        }
        else if (keyword.IsNamed("EnvMod"))
        {
            if (CTexCoordMod* pMod = AddModifier(stage, iMaterial, iStage))
            {
                const int iValue = IntParam(keyword, 0);
                if (iValue == 0 || iValue == 1)
                    pMod->m_iKind = CTexCoordMod::Environment;
                else
                    CrashLogPrintf("MatScript: material %d, texture %d, EnvMod parameter out of range\n!", iMaterial,
                                   iStage);
            }
        }
        else if (keyword.IsNamed("PositionMod"))
        {
            if (CTexCoordMod* pMod = AddModifier(stage, iMaterial, iStage))
            {
                pMod->m_iKind = CTexCoordMod::ViewPositionEnvironment;
                pMod->m_fSpeed1 = FloatParam(keyword, 0);
                pMod->m_fSpeed2 = FloatParam(keyword, 1);
            }
        }
        else if (keyword.IsNamed("ScrollMod"))
        {
            if (CTexCoordMod* pMod = AddModifier(stage, iMaterial, iStage))
            {
                pMod->m_iKind = CTexCoordMod::Translate;
                // Any number but 0 selects waveform 1. The speeds and amplitudes follow in the
                // script as parameters 1 to 4, and those left out are 0.
                pMod->m_iWaveform = IntParam(keyword, 0) != 0 ? 1 : 0;
                pMod->m_fSpeed1 = FloatParam(keyword, 1);
                pMod->m_fSpeed2 = FloatParam(keyword, 2);
                pMod->m_fAmplitude1 = FloatParam(keyword, 3);
                pMod->m_fAmplitude2 = FloatParam(keyword, 4);
            }
        }
        else if (keyword.IsNamed("RotateMod"))
        {
            if (CTexCoordMod* pMod = AddModifier(stage, iMaterial, iStage))
            {
                pMod->m_iKind = CTexCoordMod::Rotate;
                pMod->m_iWaveform = IntParam(keyword, 0) != 0 ? 1 : 0;
                pMod->m_fSpeed1 = FloatParam(keyword, 1);
                pMod->m_fAmplitude1 = FloatParam(keyword, 2);
            }
        }
    }
}

// Names the "Material" blocks of a script that no material of the mesh answers to.
void ReportForeignMaterials(const CScriptKeyword* pScript, int iMaterialCount)
{
    // ApplyMaterialScript is called for the mesh's own material numbers alone, so a block with
    // another number would go unused in silence without this report.
    for (const CScriptKeyword* pKeyword = pScript; pKeyword; pKeyword = pKeyword->m_pNext)
        if (pKeyword->IsNamed("Material"))
        {
            const int iMaterial = IntParam(*pKeyword, 0);
            if (iMaterial < 0 || iMaterial >= iMaterialCount)
                CrashLogPrintf("MatScript: material %d doesnt exists!\n", iMaterial);
        }
}

void ReleaseLayerTextures(CTextureManager* pTextures, const CMaterialLayer& layer)
{
    // Bounded by the array as well as by the layer's own count.
    for (int s = 0; s < layer.m_iStageCount && s < CMaterialLayer::MaxStages; ++s)
        pTextures->Release(layer.m_aStages[s].m_pTexture);
}

}  // namespace

CMeshList::CMeshList()
{
    // Growth beyond the reserve moves just the owning pointers. The entries stay where they are on
    // the heap, so the pointers in the maps and level sets remain good.
    m_aEntries.reserve(InitialCapacity);
    CConsole::Instance().RegisterCommand(DumpMeshesCommand, "DumpMeshes");
}

CMeshList::~CMeshList()
{
    ReleaseAll();
}

CMeshList* CMeshList::Instance()
{
    return EngineManager(&CEngineGlobals::m_MeshList);
}

// "./Data/Mesh/a.3da" becomes "Data\Mesh\a.3da". All leading dots and slashes go, so "..\a.3da"
// and "a.3da" are one name, and a path made of nothing else becomes empty. Letter case is kept
// here; KeyOf folds it.
std::string CMeshList::NormaliseName(std::string_view path)
{
    const size_t start = path.find_first_not_of("./\\");
    std::string name(start == std::string_view::npos ? std::string_view() : path.substr(start));
    if (name.size() > MaxNameLength)
        name.resize(MaxNameLength);
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// The pointer is used as a key and never dereferenced, so a mesh the list does not hold gives
// null.
CMeshList::SEntry* CMeshList::Find(const CMeshBase* pMesh)
{
    auto found = m_ByMesh.find(pMesh);
    return found == m_ByMesh.end() ? nullptr : found->second;
}

// After a purge this is no longer an index for GetEntryMesh: when the first of three entries goes,
// the last one still answers 2 but sits at position 1.
int CMeshList::GetAddedIndex(const CMeshBase* pMesh) const
{
    auto found = m_ByMesh.find(pMesh);
    return found == m_ByMesh.end() ? -1 : found->second->m_iAddedIndex;
}

// Follows the same steps as NormaliseName and then lowers the case, so a path and its normalised
// name give the same key. Load relies on this: it searches with the path and enters the mesh under
// the name. The reference returned is to m_sKey, which the next call overwrites.
const std::string& CMeshList::KeyOf(std::string_view path)
{
    // Kept between calls: a model of a known mesh allocates nothing here.
    const size_t start = path.find_first_not_of("./\\");
    path = start == std::string_view::npos ? std::string_view() : path.substr(start);
    m_sKey.assign(path.substr(0, MaxNameLength));
    for (char& c : m_sKey)
        c = c == '/' ? '\\' : LowerAscii(c);
    return m_sKey;
}

CMesh3DA* CMeshList::Load(std::string_view path, int iBuildMode, int iOption, bool bAddRef)
{
    // For a known name the build mode is not compared: the mesh comes back as it was built the
    // first time.
    if (auto found = m_ByName.find(KeyOf(path)); found != m_ByName.end())
    {
        ++found->second->m_iRefCount;
        return found->second->m_pMesh.get();
    }

    const std::string name = NormaliseName(path);
    // Every name the list is asked to read is listed before it is looked for, as it was written
    // (a missing file too: a level file looked for, a mistyped name).
    if (m_bLogLoads)
    {
        // Appended as the meshes are asked for, within a bound for a run: a game that loads and
        // frees levels for hours must not fill the disk.
        static CRunLogFile& log = *new CRunLogFile("LoadedMeshes.txt", size_t(1) << 20);
        log.Write(name + "\n");
    }
    // The name is tested after its leading dots are stripped, so a bare ".3da" has become "3da"
    // and is turned away here for having no dot.
    if (name.find('.') == std::string::npos || EndsWithNoCase(name, ".god") || !EndsWithNoCase(name, ".3da"))
        return nullptr;
    // Opened just to see whether it is there. A missing file ends the load before LoadMeshFile
    // allocates or logs anything.
    FILE* pFile = CFileSystem::OpenFile(name, "rb");
    if (!pFile)
        return nullptr;
    fclose(pFile);

    CMesh3DA* pMesh = LoadMeshFile(path, iBuildMode, iOption);
    if (!pMesh)
        return nullptr;
    // The entry is made after the load has succeeded, so a failed name leaves no trace in the maps
    // and is tried afresh the next time. The reference stays good because the entry has its own
    // allocation.
    SEntry& entry = *m_aEntries.emplace_back(std::make_unique<SEntry>());
    entry.m_sName = name;
    entry.m_iRefCount = bAddRef ? 1 : 0;
    entry.m_iAddedIndex = int(m_aEntries.size()) - 1;
    entry.m_pMesh.reset(pMesh);
    m_ByName.emplace(KeyOf(name), &entry);
    m_ByMesh.emplace(pMesh, &entry);
    return pMesh;
}

// The count is not held at 0. Callers give back just the references they took, since PurgeUnused
// looks for a count of exactly 0.
void CMeshList::Release(const CMeshBase* pMesh)
{
    if (SEntry* pEntry = Find(pMesh))
        --pEntry->m_iRefCount;
}

// The pointer leads into the map and lasts until that path's set is erased; adding other paths
// does not move it.
CMeshList::SLevelSet* CMeshList::FindLevelSet(std::string_view path)
{
    auto found = m_LevelSets.find(KeyOf(path));
    return found == m_LevelSets.end() ? nullptr : &found->second;
}

// The array must have room for MaxLevels pointers. A level whose count had dropped to 0 but was
// not purged yet comes back into use here. The caller owes one Release for each level returned.
int CMeshList::AcquireLevels(std::string_view path, CMesh3DA** apLevels)
{
    const SLevelSet* pSet = FindLevelSet(path);
    if (!pSet)
        return 0;
    for (int i = 0; i < pSet->m_iCount; ++i)
    {
        ++pSet->m_apEntries[i]->m_iRefCount;
        apLevels[i] = pSet->m_apEntries[i]->m_pMesh.get();
    }
    return pSet->m_iCount;
}

// The set takes no references of its own; PurgeUnused drops it before its entries can go. It is
// all or nothing: if one mesh is unknown to the list, nothing is stored, so a set never has gaps.
void CMeshList::RememberLevels(std::string_view path, CMesh3DA* const* apLevels, int iCount)
{
    SLevelSet set;
    for (int i = 0; i < iCount && i < MaxLevels; ++i)
    {
        SEntry* pEntry = Find(apLevels[i]);
        if (!pEntry)
            return;
        set.m_apEntries[set.m_iCount++] = pEntry;
    }
    // Storing over an earlier set also frees the side files kept with it, and the byte pointers
    // FindSideFile gave out for them end there.
    if (set.m_iCount > 0)
        m_LevelSets[KeyOf(path)] = std::move(set);
}

bool CMeshList::FindSideFile(std::string_view path, std::string_view sidePath, const std::vector<uint8_t>*& pBytes)
{
    SLevelSet* pSet = FindLevelSet(path);
    if (!pSet)
        return false;
    // A kept null counts as an answer too, which spares a second search for a file that was not
    // there.
    for (const auto& [name, pKept] : pSet->m_aSideFiles)
        if (EqualsNoCase(name, sidePath))
        {
            pBytes = pKept.get();
            return true;
        }
    auto pRead = std::make_unique<std::vector<uint8_t>>();
    // A missing file and one that cannot be read are both kept as null, so the caller sees no
    // difference between them.
    if (!CFileSystem::Exists(sidePath) || !CFileSystem::ReadWholeFile(sidePath, *pRead))
        pRead.reset();
    // The bytes have an allocation of their own, so pointers given out earlier stay good while the
    // vector of side files grows.
    pBytes = pSet->m_aSideFiles.emplace_back(std::string(sidePath), std::move(pRead)).second.get();
    return true;
}

void CMeshList::PurgeUnused()
{
    // A path's levels are forgotten with any of its meshes.
    std::erase_if(m_LevelSets, [](const auto& set) {
        // This must run before the entries are erased, since it reads their counts through plain
        // pointers. One unused level is enough: with counts 2, 0 and 2 the whole set goes, but
        // just the middle mesh is destroyed below and the other two stay in the list.
        for (int i = 0; i < set.second.m_iCount; ++i)
            if (set.second.m_apEntries[i]->m_iRefCount == 0)
                return true;
        return false;
    });
    std::erase_if(m_aEntries, [this](const std::unique_ptr<SEntry>& entry) {
        if (entry->m_iRefCount != 0)
            return false;
        // Both keys are taken from the entry while it is still alive; once the predicate returns
        // true, the entry and its mesh are destroyed.
        m_ByName.erase(KeyOf(entry->m_sName));
        m_ByMesh.erase(entry->m_pMesh.get());
        return true;
    });
}

void CMeshList::ReleaseAll()
{
    // Everything that points at entries is emptied before the entries themselves.
    m_LevelSets.clear();
    m_ByName.clear();
    m_ByMesh.clear();
    // Without a driver ever loaded the meshes hold no driver names and go as any memory does.
    if (!IsOpenGLLibraryUnloaded() || m_aEntries.empty())
    {
        m_aEntries.clear();
        return;
    }
    // Destroying a mesh now would release textures through a driver that is gone.
    for (std::unique_ptr<SEntry>& entry : m_aEntries)
    {
        // Giving up the pointer without deleting it keeps the mesh's destructor from running, so
        // its memory is deliberately left behind when the entries are cleared.
        DebugPrintf("[CMeshList::ReleaseAll] undeleted mesh:%s\n", entry->m_sName.c_str());
        (void)entry->m_pMesh.release();
    }
    m_aEntries.clear();
}

void CMeshList::DumpMeshes() const
{
    FILE* pFile = OpenFileOrWarn("CMeshList::DumpMeshes", "MeshInfo.log", "w");
    if (!pFile)
        return;
    // One line for each mesh with its fields parted by tabs. Meshes without references are listed
    // as well until they are purged.
    for (const std::unique_ptr<SEntry>& entry : m_aEntries)
        fprintf(pFile, "<%s>\t%d\t%d\n", entry->m_sName.c_str(), int(entry->m_pMesh->GetFile().GetTriangleTotal()),
                entry->m_iRefCount);
    fclose(pFile);
}

// The layer's m_iStageCount must be set before the call, because it bounds the stages a script may
// address. Several blocks for one material are applied one after another in script order.
void CMeshList::ApplyMaterialScript(const CScriptKeyword* pScript, int iMaterial, CMaterialLayer& layer)
{
    for (const CScriptKeyword* pBlock = pScript; pBlock; pBlock = pBlock->m_pNext)
    {
        if (!pBlock->IsNamed("Material") || IntParam(*pBlock, 0) != iMaterial)
            continue;
        for (const CScriptKeyword* pTexture = pBlock->m_pChildren; pTexture; pTexture = pTexture->m_pNext)
        {
            if (!pTexture->IsNamed("Texture"))
                continue;
            const int iStage = IntParam(*pTexture, 0);
            if (iStage < 0 || iStage >= layer.m_iStageCount || iStage >= CMaterialLayer::MaxStages)
            {
                CrashLogPrintf("MatScript: matrial %d, texture [%d] doesnt exists!\n", iMaterial, iStage);
                continue;
            }
            ApplyTextureStatements(pTexture->m_pChildren, layer.m_aStages[iStage], iMaterial, iStage);
        }
    }
}

// The result belongs to the caller and is not entered in the list; Load does that. Until the end a
// unique_ptr holds the mesh, so the early return frees it.
CMesh3DA* CMeshList::LoadMeshFile(std::string_view path, int iBuildMode, int)
{
    std::vector<uint8_t> image;
    if (!CFileSystem::ReadWholeFile(path, image))
        return nullptr;
    const std::string sPath(path);

    auto pMesh = std::make_unique<CMesh3DA>(std::move(image), iBuildMode);
    if (pMesh->IsFailed())
    {
        // A refused file is no mesh: an empty one in its place would let every model of it
        // report a load that drew nothing.
        CrashLogPrintf("[MeshList] mesh %s not loaded!\n", sPath.c_str());
        if (*pMesh->GetFile().GetError())
            CrashLogPrintf("[MeshList] %s: %s\n", sPath.c_str(), pMesh->GetFile().GetError());
        return nullptr;
    }
    if (!pMesh->CheckMapping())
        CrashLogPrintf("[MeshList] mesh [%s] not loaded: no mapping applied!\n", sPath.c_str());

    const CMeshFile& file = pMesh->GetFile();
    const int iMaterialCount = file.GetMaterialCount();
    pMesh->m_pMaterials = std::make_unique<CMaterialList>();
    pMesh->m_pMaterials->Allocate(iMaterialCount);

    std::unique_ptr<CScriptKeyword> pScript;
    // The script's name replaces the extension: "dom.3da" looks for "dom.mat". It is parsed once
    // and serves all the materials below.
    const std::string scriptPath = ReplaceExtension(path, ".mat");
    if (!scriptPath.empty() && CFileSystem::Exists(scriptPath))
    {
        pScript = ParseScriptFile(scriptPath);
        CrashLogPrintf("MeshList: parsing file %s\n", scriptPath.c_str());
        ReportForeignMaterials(pScript.get(), iMaterialCount);
    }

    CMaterialManager* pMaterials = CMaterialManager::Instance();
    CTextureManager* pTextures = pMaterials ? pMaterials->GetTextureManager() : nullptr;
    // Sky meshes draw without depth and fog, until a texture on the Alpha list ends that.
    bool bSky = sPath.find("Niebo") != std::string::npos || sPath.find("niebo") != std::string::npos;
    // Without a material manager or its texture manager the loop does not run, and the mesh is
    // returned with a list in which no material was set.
    for (int m = 0; m < iMaterialCount && pTextures; ++m)
    {
        const CMeshMaterialRecord& record = file.GetMaterial(m);
        CMaterialLayer layer;
        // The count comes from the file and indexes fixed arrays, so it is forced into range
        // first; a negative one means no textures.
        const int iTextures = std::clamp(record.m_iTextureCount, 0, MeshMaxTextures);
        bool bDoubleSided = false;
        int iBlendClass = BlendOpaque;
        for (int j = 0; j < iTextures; ++j)
        {
            // A name may fill all 32 characters with no terminator, so its length is searched for
            // within the field.
            const std::string_view textureName(record.m_asTexture[j], strnlen(record.m_asTexture[j], 32));
            CMaterialStage& stage = layer.m_aStages[j];
            stage.m_iEnvMode = GL_MODULATE;
            stage.m_pTexture = pTextures->Load(textureName, true, bSky ? eTextureInterface : eTextureWorld, 0,
                                               "material " + std::to_string(m) + " of the mesh " + sPath);
            // Channels in the record count from 1: channel 1 is coordinate set 0, and channel 0
            // gives -1.
            stage.m_iTexCoordSet = record.m_aiMapChannel[j] - 1;
            // Set anew for each texture, so the class of the last one stands for the whole
            // material.
            iBlendClass = stage.m_pTexture && stage.m_pTexture->m_bAlpha ? BlendAlphaTested : BlendOpaque;
            if (EqualsNoCase(textureName, "water01.png"))
            {
                iBlendClass = BlendAlpha;
                // The scroll takes slot 0, and modifiers from the script are appended behind it.
                stage.m_iModCount = 1;
                stage.m_aMods[0] = {};
                stage.m_aMods[0].m_iKind = CTexCoordMod::Translate;
                stage.m_aMods[0].m_fSpeed2 = -0.15f;
            }
            if (IsAlphaTexture(textureName))
            {
                // The flag outlives this material. If material 1 of a sky mesh has such a texture,
                // material 0 keeps the sky state, while material 1 and those after it are classed
                // by their own textures.
                iBlendClass = BlendAlpha;
                bSky = false;
            }
            if (IsDoubleSidedTexture(textureName))
                bDoubleSided = true;
        }
        if (bSky)
            iBlendClass = BlendSky;
        layer.m_iState = StateOfBlendClass(iBlendClass);
        // Must come before the script, which refuses stages at or beyond this count.
        layer.m_iStageCount = iTextures;
        if (pScript)
            ApplyMaterialScript(pScript.get(), m, layer);

        bool bCreated = false;
        CMaterial* pMaterial = pMaterials->Get(&layer, 1, bDoubleSided ? 3 : 1, -1, &bCreated);
        // A shared material already holds its textures: the ones loaded here go back.
        if (!bCreated)
            ReleaseLayerTextures(pTextures, layer);
        pMesh->m_pMaterials->Set(m, pMaterial);
    }
    pScript.reset();

    // Unlike the script, these names are added after the full file name: "dom.3da.colmap" and
    // "dom.3da.normals".
    pMesh->SetCollisionMap(LoadCollisionMap(sPath + ".colmap"));
    pMesh->LoadNormals(sPath + ".normals");
    return pMesh.release();
}
