// The sky: its script and record, the mesh with its blended triangles, the sun, the glare and
// the lens flare.
#include "landscape/Sky.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "core/ScriptParser.h"
#include "landscape/LandscapeFile.h"
#include "landscape/Terrain.h"
#include "platform/Clock.h"
#include "render/LightList.h"
#include "render/Render.h"
#include "render/RenderLevel.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Both the half diagonal the mesh is scaled to and the far plane Render uses; the two must stay
// equal or the mesh's far parts are clipped.
constexpr float SkyRadius = 1e6f;
// A fraction of SkyRadius: the sun stands 900000 units out, inside the far plane of 1000000.
constexpr float SunDistance = 0.9f;
constexpr float SunHalfSize = 300000.0f;
constexpr float FlareDistance = 50000.0f;
constexpr float GlareThreshold = 0.55f;
// This is 1 / (1 - 0.55), so a visibility from the threshold up to 1 maps to a glare from 0 to 1.
constexpr float GlareScale = 2.2222223f;
constexpr int BlendedNoDepthWrite = 0x6302;
constexpr int AdditiveOverlay = 0x130b;

float FloatParam(const CScriptKeyword* key, size_t index)
{
    const CScriptParam* param = key->GetParam(index);
    // A missing parameter reads as 0, so a keyword without its numbers overwrites a default with 0
    // instead of keeping it.
    return param ? param->GetFloat() : 0.0f;
}

// A texture named by a script string (macros expanded); null for another type.
CTextureEntry* ScriptTexture(const CScriptKeyword* key)
{
    const CScriptParam* param = key->GetParam(0);
    if (!param || !param->IsString())
        return nullptr;
    // Expansion works in place, so it is done on a copy and the parsed script keeps its own text.
    std::string name = *param->GetText();
    LandscapeFile::ExpandMacros(name);
    return LandscapeFile::LoadWorldTexture(name);
}

// The camera's projection with its far plane moved to far.
CMatrix4 ProjectionWithFar(const CViewFrustum& camera, float far)
{
    // Just the two depth terms change, so the field of view stays the camera's. With n = 1 and far
    // = 3 they are -2 and -3: a point at z = -1 gets depth (2 - 3) / 1 = -1 and one at z = -3 gets
    // (6 - 3) / 3 = 1, the two ends of the clip range.
    CMatrix4 projection = camera.GetProjectionMatrix();
    const float n = camera.GetNear();
    projection.m_af[10] = -(far + n) / (far - n);
    projection.m_af[14] = -(2.0f * far * n) / (far - n);
    return projection;
}

// Texturing off on every unit, the environment modulating, no generated coordinates.
void ResetUnits()
{
    DisableSceneUnits(0);
    SSceneUnit plain;
    SetSceneUnit(0, plain);
}

// Shared by all skies and advanced when RenderGlare runs. After a pause the next step is therefore
// long, and the clamps on the fade turn it into a jump to 0 or 1.
uint32_t g_uPreviousGlareTick = 0;
} // namespace

// --- The record ----------------------------------------------------------------------------------

void SkyRecord::Read(const uint8_t* bytes)
{
    // The fields lie end to end: two-float pairs start at 780 and 844, eight of each, and the
    // count closes the record at 908. Pair 2 of the first table is thus at 796 and 800. The count
    // is taken as it stands; BuildFromRecord judges its range.
    m_sMesh = LandscapeFile::FixedText(bytes, NameSize);
    m_vSunDirection = {ReadF32LE(bytes + 256), ReadF32LE(bytes + 260), ReadF32LE(bytes + 264)};
    m_sSunTexture = LandscapeFile::FixedText(bytes + 268, NameSize);
    m_sFlareTexture = LandscapeFile::FixedText(bytes + 524, NameSize);
    for (int i = 0; i < MaxFlareElements; ++i)
    {
        m_afFirst[i][0] = ReadF32LE(bytes + 780 + 8 * i);
        m_afFirst[i][1] = ReadF32LE(bytes + 784 + 8 * i);
        m_afSecond[i][0] = ReadF32LE(bytes + 844 + 8 * i);
        m_afSecond[i][1] = ReadF32LE(bytes + 848 + 8 * i);
    }
    m_iFlareCount = ReadS32LE(bytes + 908);
}

// Uses the same offsets as Read. The two must change together, since a saved record comes back
// through ChunkHandler and Read.
void SkyRecord::Write(uint8_t* bytes) const
{
    std::memset(bytes, 0, Size);
    LandscapeFile::WriteFixedText(bytes, NameSize, m_sMesh);
    WriteF32LE(bytes + 256, m_vSunDirection.x);
    WriteF32LE(bytes + 260, m_vSunDirection.y);
    WriteF32LE(bytes + 264, m_vSunDirection.z);
    LandscapeFile::WriteFixedText(bytes + 268, NameSize, m_sSunTexture);
    LandscapeFile::WriteFixedText(bytes + 524, NameSize, m_sFlareTexture);
    for (int i = 0; i < MaxFlareElements; ++i)
    {
        WriteF32LE(bytes + 780 + 8 * i, m_afFirst[i][0]);
        WriteF32LE(bytes + 784 + 8 * i, m_afFirst[i][1]);
        WriteF32LE(bytes + 844 + 8 * i, m_afSecond[i][0]);
        WriteF32LE(bytes + 848 + 8 * i, m_afSecond[i][1]);
    }
    WriteU32LE(bytes + 908, uint32_t(m_iFlareCount));
}

// --- Construction --------------------------------------------------------------------------------

CSky::CSky() = default;

CSky::CSky(const char* scriptName)
{
    // A null name leaves the sky as the default constructor does, ready to be filled from a chunk.
    if (!scriptName)
        return;
    m_bBuilt = true;
    ReadScript(scriptName);
}

// The sky holds one reference for each texture pointer it loaded. The smart pointers free just the
// sun and flare structures, so the textures inside them have to be given back here first.
CSky::~CSky()
{
    for (CSkyLevel& level : m_aLevels)
        LandscapeFile::ReleaseTexture(level.m_pTexture);
    LandscapeFile::ReleaseTexture(m_pLightTexture);
    if (m_pSun)
    {
        for (CTextureEntry*& texture : m_pSun->m_apTextures)
            LandscapeFile::ReleaseTexture(texture);
        if (m_pSun->m_pFlare)
            LandscapeFile::ReleaseTexture(m_pSun->m_pFlare->m_pTexture);
    }
    ReleaseSceneMesh(m_pMesh);
}

void CSky::ReadScript(const char* scriptName)
{
    std::unique_ptr<CScriptKeyword> script = ParseScriptFile(scriptName);
    if (!script)
    {
        // The error flag makes Render return at once, so a script that cannot be parsed shows no
        // sky.
        m_bError = true;
        return;
    }
    int levels = 0;
    for (const CScriptKeyword* key = script.get(); key; key = key->m_pNext)
    {
        if (key->IsNamed("SkyLight"))
            ReadLight(key->m_pChildren);
        else if (key->IsNamed("SkyLevel"))
        {
            // The records hold eight levels: a ninth block is refused.
            if (levels >= MaxLevels)
            {
                if (levels == MaxLevels)
                    CrashLogPrintf("[CSky] WARNING: sky script %s has more than %d SkyLevel blocks - the rest are "
                                   "ignored\n",
                                   scriptName, MaxLevels);
                // Counting one past the limit makes the warning appear once: the ninth block finds
                // 8 and reports, the tenth finds 9 and is skipped silently. The minimum after the
                // loop brings the count back to 8.
                ++levels;
                continue;
            }
            ReadLevel(key->m_pChildren, m_aLevels[size_t(levels)]);
            ++levels;
        }
        else if (key->IsNamed("SkyMesh"))
        {
            const CScriptParam* param = key->GetParam(0);
            if (param && param->IsString())
            {
                std::string name = *param->GetText();
                LandscapeFile::ExpandMacros(name);
                LoadMesh(name);
                // Parsing goes on after a failed mesh, but the flag stops all of Render, the sun
                // included.
                if (!m_pMesh)
                    m_bError = true;
                m_Record.m_sMesh = name;
            }
            else
                m_bError = true;
        }
        else if (key->IsNamed("Sun"))
        {
            // A second Sun block goes on filling the same sun, so its textures are added to those
            // of the first.
            if (!m_pSun)
                m_pSun = std::make_unique<CSkySun>();
            ReadSun(key->m_pChildren, scriptName);
        }
    }
    m_iLevelCount = std::min(levels, MaxLevels);
}

void CSky::ReadLight(const CScriptKeyword* block)
{
    for (const CScriptKeyword* key = block; key; key = key->m_pNext)
    {
        if (key->IsNamed("Texture"))
        {
            // A repeated keyword replaces the texture, so the earlier reference is given back
            // before the pointer is overwritten.
            LandscapeFile::ReleaseTexture(m_pLightTexture);
            m_pLightTexture = ScriptTexture(key);
        }
        else if (key->IsNamed("Position"))
            m_vLightPosition = {FloatParam(key, 0), FloatParam(key, 1), FloatParam(key, 2)};
        else if (key->IsNamed("Size"))
        {
            m_afLightSize[0] = FloatParam(key, 0);
            m_afLightSize[1] = FloatParam(key, 1);
        }
        else if (key->IsNamed("LayerNumber"))
        {
            const CScriptParam* param = key->GetParam(0);
            m_iLightLayer = param ? param->GetInt() : 0;
        }
        else
            continue;
        // Reached for a recognised keyword; the continue above skips the others, so a block
        // holding nothing known does not mark the light as present.
        m_iLightPresent = 1;
    }
}

void CSky::ReadLevel(const CScriptKeyword* block, CSkyLevel& level)
{
    // Defaults go in before the keywords are read, so a block that leaves out Height or Alpha
    // keeps 10 and 1.
    level.m_fHeight = 10.0f;
    level.m_fAlpha = 1.0f;
    level.m_afExtra[0] = level.m_afExtra[1] = 8.0f;
    for (const CScriptKeyword* key = block; key; key = key->m_pNext)
    {
        if (key->IsNamed("Texture"))
        {
            LandscapeFile::ReleaseTexture(level.m_pTexture);
            level.m_pTexture = ScriptTexture(key);
        }
        else if (key->IsNamed("Height"))
            level.m_fHeight = FloatParam(key, 0);
        else if (key->IsNamed("Alpha"))
            level.m_fAlpha = FloatParam(key, 0);
        else if (key->IsNamed("Scroll"))
        {
            level.m_afScroll[0] = FloatParam(key, 0);
            level.m_afScroll[1] = FloatParam(key, 1);
        }
    }
}

void CSky::ReadSun(const CScriptKeyword* block, const char* scriptName)
{
    CSkySun& sun = *m_pSun;
    for (const CScriptKeyword* key = block; key; key = key->m_pNext)
    {
        if (key->IsNamed("Position"))
            sun.m_vDirection = {FloatParam(key, 0), FloatParam(key, 1), FloatParam(key, 2)};
        else if (key->IsNamed("Texture"))
        {
            if (sun.m_iTextureCount >= CSkySun::MaxTextures)
            {
                CrashLogPrintf("[CSky] WARNING: sky script %s gives the sun more than %d textures - the rest are "
                               "ignored\n",
                               scriptName, CSkySun::MaxTextures);
                continue;
            }
            // The slot is used up even when the texture could not be loaded and the pointer is
            // null, so later textures keep their place in the script's order.
            sun.m_apTextures[size_t(sun.m_iTextureCount++)] = ScriptTexture(key);
            // The record has room for one sun texture name, so the name is kept when this was the
            // first slot filled.
            if (const CScriptParam* param = key->GetParam(0); param && param->IsString() && sun.m_iTextureCount == 1)
                m_Record.m_sSunTexture = *param->GetText();
        }
        else if (key->IsNamed("LensFlare"))
        {
            // A later LensFlare block replaces the earlier one whole. The old texture is released
            // first because freeing the structure would lose the pointer to it.
            if (sun.m_pFlare)
                LandscapeFile::ReleaseTexture(sun.m_pFlare->m_pTexture);
            sun.m_pFlare = std::make_unique<CSkyFlare>();
            sun.m_bFlareMissing = false;
            CSkyFlare& flare = *sun.m_pFlare;
            for (const CScriptKeyword* part = key->m_pChildren; part; part = part->m_pNext)
            {
                if (part->IsNamed("MapCoords"))
                {
                    // The arrays hold MaxFlareElements entries, so the test must come before the
                    // index is taken.
                    if (flare.m_iCount >= SkyRecord::MaxFlareElements)
                    {
                        CrashLogPrintf("[CSky] WARNING: sky script %s gives the lens flare more than %d elements - "
                                       "the rest are ignored\n",
                                       scriptName, SkyRecord::MaxFlareElements);
                        continue;
                    }
                    const int i = flare.m_iCount++;
                    // The four numbers are two opposite corners of the element's rectangle in the
                    // flare texture, s and t each; RenderFlare builds the other two corners from
                    // them.
                    flare.m_afFirst[i][0] = FloatParam(part, 0);
                    flare.m_afFirst[i][1] = FloatParam(part, 1);
                    flare.m_afSecond[i][0] = FloatParam(part, 2);
                    flare.m_afSecond[i][1] = FloatParam(part, 3);
                }
                else if (part->IsNamed("Texture"))
                {
                    LandscapeFile::ReleaseTexture(flare.m_pTexture);
                    flare.m_pTexture = ScriptTexture(part);
                    if (const CScriptParam* param = part->GetParam(0); param && param->IsString())
                        m_Record.m_sFlareTexture = *param->GetText();
                }
            }
        }
    }
}

void CSky::LoadMesh(const std::string& name)
{
    // The old mesh goes first, so after a failed load m_pMesh is null and callers test that
    // pointer for success. Batches need a loaded mesh.
    ReleaseSceneMesh(m_pMesh);
    m_pMesh = LoadSceneMesh(name);
    if (m_pMesh)
        BuildSceneMeshBatches(*m_pMesh);
}

float CSky::MeshScale() const
{
    if (!m_pMesh)
        return 1.0f;
    // Half the box's diagonal is brought to SkyRadius. A box from (-1, -2, -2) to (1, 2, 2) has a
    // diagonal of 6, so half is 3 and the scale about 333333. A box without size keeps scale 1,
    // which avoids a division by zero.
    const CBox& box = GetSceneMeshCollisionBox(*m_pMesh);
    const float half = box.m_vMax.Subtract(box.m_vMin).Scale(0.5f).Length();
    return half > 0.0f ? SkyRadius / half : 1.0f;
}

// --- The record ----------------------------------------------------------------------------------

bool CSky::BuildFromRecord(const SkyRecord& record)
{
    m_bError = false;
    m_bNoSun = false;
    m_Record = record;
    m_aBaked.clear();
    // Without a mesh name the build stops here: the record is already replaced, but the mesh and
    // sun of an earlier build stay, and the error flag keeps Render from drawing them.
    if (record.m_sMesh.empty())
    {
        m_bError = true;
        return false;
    }
    // A mesh that fails to load does not end the build. The sun is still set up and the result is
    // true, with m_bError telling the failure.
    LoadMesh(record.m_sMesh);
    if (!m_pMesh)
        m_bError = true;
    else
    {
        // The blended triangles are drawn from copies at the sky's size.
        const float scale = MeshScale();
        GetSceneMeshBlendedTriangles(*m_pMesh, m_aBaked);
        for (SSceneTriangle& triangle : m_aBaked)
            for (CVector3& corner : triangle.m_avCorner)
                corner = corner.Scale(scale);
    }
    // Rebuilding replaces the sun structure, so its texture references have to be returned before
    // the assignment below destroys the old one.
    if (m_pSun)
    {
        for (CTextureEntry*& texture : m_pSun->m_apTextures)
            LandscapeFile::ReleaseTexture(texture);
        if (m_pSun->m_pFlare)
            LandscapeFile::ReleaseTexture(m_pSun->m_pFlare->m_pTexture);
    }
    // Made even when the record names no sun texture: m_bNoSun then stops the drawing, while the
    // direction stays available to GetSunDirection and to saving.
    m_pSun = std::make_unique<CSkySun>();
    m_pSun->m_vDirection = record.m_vSunDirection;
    if (!record.m_sSunTexture.empty())
    {
        m_pSun->m_apTextures[0] = LandscapeFile::LoadWorldTexture(record.m_sSunTexture);
        m_pSun->m_iTextureCount = 1;
        m_pSun->m_pFlare = std::make_unique<CSkyFlare>();
        CSkyFlare& flare = *m_pSun->m_pFlare;
        // A count the record cannot hold (above 8, or below 0) leaves the sun without its flare.
        if (record.m_iFlareCount < 0 || record.m_iFlareCount > SkyRecord::MaxFlareElements)
            m_pSun->m_bFlareMissing = true;
        else
        {
            std::memcpy(flare.m_afFirst, record.m_afFirst, sizeof flare.m_afFirst);
            std::memcpy(flare.m_afSecond, record.m_afSecond, sizeof flare.m_afSecond);
            flare.m_iCount = record.m_iFlareCount;
            // An empty texture name hides the flare but keeps its coordinates and count, so
            // FillRecord can still write them.
            m_pSun->m_bFlareMissing = record.m_sFlareTexture.empty();
            if (!record.m_sFlareTexture.empty())
                flare.m_pTexture = LandscapeFile::LoadWorldTexture(record.m_sFlareTexture);
        }
    }
    else
        m_bNoSun = true;
    m_bBuilt = true;
    return true;
}

// Expects a copy of m_Record and overwrites the parts that live in the sun and flare. Mesh and
// texture names come from the copy, and are cleared here when their owner does not exist.
void CSky::FillRecord(SkyRecord& record) const
{
    // A sky of a script saves what it shows, so the level reloads with the same sky.
    record.m_vSunDirection = m_pSun ? m_pSun->m_vDirection : CVector3 {0.0f, 0.0f, 0.0f};
    if (!m_pSun)
        record.m_sSunTexture.clear();
    const CSkyFlare* flare = m_pSun ? m_pSun->m_pFlare.get() : nullptr;
    if (flare)
    {
        std::memcpy(record.m_afFirst, flare->m_afFirst, sizeof record.m_afFirst);
        std::memcpy(record.m_afSecond, flare->m_afSecond, sizeof record.m_afSecond);
        record.m_iFlareCount = flare->m_iCount;
    }
    else
    {
        record.m_sFlareTexture.clear();
        record.m_iFlareCount = 0;
    }
}

void CSky::SaveData(FILE* file)
{
    uint8_t bytes[SkyRecord::Size];
    // Bytes taken from a chunk go back exactly as they were read. SetSunDirection empties them,
    // and the record is then put together from the current state.
    if (m_aRecordBytes.size() == SkyRecord::Size)
        std::memcpy(bytes, m_aRecordBytes.data(), SkyRecord::Size);
    else
    {
        SkyRecord record = m_Record;
        FillRecord(record);
        record.Write(bytes);
    }
    BeginChunk(file, ChunkRecord);
    LandscapeFile::WriteBytes(file, bytes, sizeof bytes);
    EndChunk(file, ChunkRecord);
}

bool CSky::ChunkHandler(FILE* file, uint16_t id, int size)
{
    // Other chunk ids belong to the base class, whose answer is passed on.
    if (id != ChunkRecord)
        return CSerializableObject::ChunkHandler(file, id, size);
    std::vector<uint8_t> bytes = LandscapeFile::ReadPayload(file, size);
    if (bytes.size() != SkyRecord::Size)
    {
        CrashLogPrintf("[CSky::ChunkHandler] ERROR: the sky record holds %d bytes instead of %d - the sky is not "
                       "built\n",
                       size, int(SkyRecord::Size));
        // The payload has been consumed, so the chunk counts as handled and true is returned; the
        // failure lives in the error flag, which Render tests.
        m_bError = true;
        return true;
    }
    SkyRecord record;
    record.Read(bytes.data());
    BuildFromRecord(record);
    // Kept whatever BuildFromRecord answered, so saving a sky whose mesh is absent still writes
    // the original record. Moved last, because Read needs the bytes before that.
    m_aRecordBytes = std::move(bytes);
    return true;
}

int CSky::GetBakedTriangleCount() const
{
    return int(m_aBaked.size());
}

// --- Setters -------------------------------------------------------------------------------------

void CSky::SetColor(float r, float g, float b)
{
    m_vColor = {r, g, b};
}

const CVector3& CSky::GetSunDirection() const
{
    // A static, so the returned reference stays valid when there is no sun.
    static const CVector3 none = {0.0f, 0.0f, 0.0f};
    return m_pSun ? m_pSun->m_vDirection : none;
}

void CSky::SetSunDirection(const CVector3& direction)
{
    if (m_pSun)
    {
        m_pSun->m_vDirection = direction;
        // The stored bytes hold the old direction, and SaveData would prefer them; emptying them
        // lets the new direction be saved.
        m_aRecordBytes.clear();
        m_Record.m_vSunDirection = direction;
    }
}

void CSky::SetSunOpacity(float opacity)
{
    if (m_pSun)
        m_pSun->m_fOpacity = opacity;
}

float CSky::GetSunOpacity() const
{
    return m_pSun ? m_pSun->m_fOpacity : 0.0f;
}

void CSky::SetLightTexture(const char* fileName)
{
    if (!m_pSun || !fileName)
        return;
    // Slot 0 is the texture RenderSun draws. The call leaves m_pLightTexture, which comes from the
    // script's SkyLight block, untouched.
    LandscapeFile::ReleaseTexture(m_pSun->m_apTextures[0]);
    m_pSun->m_apTextures[0] = LandscapeFile::LoadWorldTexture(fileName);
    // Raises the count from 0 so that the slot just filled is included; a larger count stays.
    m_pSun->m_iTextureCount = std::max(m_pSun->m_iTextureCount, 1);
}

// --- Drawing -------------------------------------------------------------------------------------

void CSky::Render()
{
    const CViewFrustum* camera = GetCurrentCamera();
    if (m_bError || !m_bBuilt || !camera)
        return;
    BeginSceneDrawing();
    ResetUnits();
    // The sky reaches far beyond the camera's own far plane, so it is drawn with one at SkyRadius.
    // The sun's quad needs the same projection, which is why it is popped after RenderSun.
    PushSceneProjection(ProjectionWithFar(*camera, SkyRadius));
    if (m_pMesh)
    {
        const float scale = MeshScale();
        const CVector3 uniform = {scale, scale, scale};
        PushSceneMatrix(nullptr, &uniform, false);
        const float colour[4] = {m_vColor.x, m_vColor.y, m_vColor.z, m_fAlpha};
        DrawSceneMesh(*m_pMesh, colour);
        PopSceneMatrix();
        // The copies are already scaled, so they are drawn after the mesh's scale matrix has been
        // popped; under it they would be scaled twice.
        if (!m_aBaked.empty())
        {
            SetSceneState(BlendedNoDepthWrite, 1);
            // The previous forced state is kept and put back after the triangles, so that the
            // setting does not leak into later drawing.
            const int forced = SetSceneForcedState(2);
            SetSceneState(BlendedNoDepthWrite, 1);
            ResetUnits();
            SetSceneColour(1.0f, 1.0f, 1.0f, 1.0f);
            // The result is a set of bits, 1 and 2 being tested below, so one call can report both
            // problems.
            const int problems = DrawSceneTriangles(m_aBaked.data(), int(m_aBaked.size()));
            // Said once per sky: the triangles are drawn every frame.
            if (problems && !m_bReported)
            {
                if (problems & 1)
                    CrashLogPrintf("error: sky has multitexture material!!!\n");
                if (problems & 2)
                    CrashLogPrintf("error: sky has envmapping applied!!!\n");
                m_bReported = true;
            }
            SetSceneForcedState(forced);
        }
    }
    if (m_pSun && !m_bNoSun)
        RenderSun();
    PopSceneProjection();
}

void CSky::RenderSun()
{
    CSkySun& sun = *m_pSun;
    const CViewFrustum* camera = GetCurrentCamera();
    ResetUnits();
    // The camera, the point and the visibility are stored for RenderGlare and RenderFlare, which
    // read them later. Render must therefore have run for a view before RenderSunFlare does.
    sun.m_Camera = camera->GetCurrentWorldMatrix();
    CVector3 d;
    CMathDispatch::Normalize(&d, &sun.m_vDirection);
    sun.m_vPoint = d.Scale(SkyRadius * SunDistance);
    // Done before the visibility test, so the sun lights the level even when it is behind the
    // camera.
    if (CRenderLevel* level = CRenderLevel::GetCurrent(); level && level->m_pLights)
        level->m_pLights->SetLight(0, d, {1.0f, 1.0f, 1.0f}, true);
    // The camera looks along minus row 2, so this is the cosine of the angle between view and sun:
    // 1 when looking straight at it, 0.5 at 60 degrees, negative behind. At 60 degrees the quad is
    // drawn, but the glare threshold of 0.55 is not reached.
    sun.m_fVisibility = -d.Dot(sun.m_Camera.GetRow(2));
    if (sun.m_fVisibility < 0.0f)
        return;
    SSceneUnit unit;
    unit.m_pTexture = sun.m_apTextures[0];
    SetSceneUnit(0, unit);
    SetSceneState(AdditiveOverlay, 3);
    SetSceneColour(m_vColor.x, m_vColor.y, m_vColor.z, sun.m_fOpacity);
    // The quad is spanned by the camera's own axes, so it faces the view however the camera is
    // turned or rolled.
    const CVector3 right = sun.m_Camera.GetRow(0).Scale(SunHalfSize);
    const CVector3 up = sun.m_Camera.GetRow(1).Scale(SunHalfSize);
    const CVector3 p = sun.m_vPoint;
    const CVector3 corners[4] = {p.Subtract(right).Subtract(up), p.Add(right).Subtract(up), p.Add(right).Add(up),
                                 p.Subtract(right).Add(up)};
    static const float coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    SSceneArrays arrays;
    // The corners are handed over as plain floats, which relies on CVector3 being three packed
    // floats in x, y, z order.
    arrays.m_pPositions = &corners[0].x;
    arrays.m_apTexCoords[0] = coords;
    DrawSceneArrays(arrays, eSceneQuads, 0, 4);
}

void CSky::RenderSunFlare(CTerrain* terrain, CLandscapeLevel* level)
{
    // Cleared before the tests, so a frame without glare leaves 0 and not the last value.
    m_fLastGlare = 0.0f;
    if (!m_bBuilt || !m_bBlinding || !m_pSun || m_bNoSun)
        return;
    RenderGlare(terrain, level);
}

void CSky::RenderGlare(CTerrain* terrain, CLandscapeLevel* level)
{
    CSkySun& sun = *m_pSun;
    const uint32_t now = CClock::TickCount();
    // The unsigned subtraction stays right when the tick count wraps round to 0.
    const float dt = float(now - g_uPreviousGlareTick) * 0.001f;
    g_uPreviousGlareTick = now;
    const float v = sun.m_fVisibility;
    // The work is skipped when the sun is out of the glare's range and the fade has also run out.
    // While some fade is left the traces go on, so it keeps following what hides the sun.
    if (v <= GlareThreshold && sun.m_fFade <= 0.0f)
        return;
    const CViewFrustum* camera = GetCurrentCamera();
    if (!camera)
        return;
    BeginSceneDrawing();
    ResetUnits();

    const CVector3 eye = sun.m_Camera.GetPosition();
    const CVector3 point = sun.m_vPoint;
    CVector3 towards = point.Subtract(eye);
    CMathDispatch::Normalize(&towards, &towards);
    bool occluded = false;
    if (level)
    {
        CVector3 end = point;
        // The trace begins 50 units towards the sun, so objects closer than that to the eye, such
        // as one around the camera, do not hide it.
        occluded = level->TraceLandscapeObjects(eye.Add(towards.Scale(50.0f)), end);
    }
    // The terrain is traced just when no object was hit, as one obstacle is enough.
    if (terrain && !occluded)
    {
        // A copy: the sun's point stays where it is for the flare.
        CVector3 end = point;
        occluded = terrain->TraceSegment(eye, end, nullptr);
    }
    // The fade moves by 5 a second, so a full change takes 0.2 seconds: a step of 20 ms moves it
    // by 0.1. This keeps the glare from flickering when the sun passes behind thin things.
    sun.m_fFade = occluded ? std::max(0.0f, sun.m_fFade - 5.0f * dt) : std::min(1.0f, sun.m_fFade + 5.0f * dt);
    // A visibility of 0.775 with a full fade gives 0.225 * 2.2222 = 0.5. Below the threshold the
    // product is negative or 0, and the return comes before anything has been pushed.
    const float intensity = (v - GlareThreshold) * GlareScale * sun.m_fFade;
    if (intensity <= 0.0f)
        return;
    m_fLastGlare = intensity;

    SetSceneState(AdditiveOverlay, 3);
    CMatrix4 ortho;
    // Maps the unit square to the whole view, so the quad below, at depth 0.5, covers the screen.
    CMathDispatch::Ortho(&ortho, 0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    PushSceneProjection(ortho);
    PushSceneMatrix(nullptr, nullptr, true);
    // Blue is held at 0.7 of red and green, which gives the glare a yellow tint.
    SetSceneColour(intensity, intensity, 0.7f * intensity, 0.25f);
    static const float quad[12] = {0, 0, 0.5f, 1, 0, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};
    SSceneArrays arrays;
    arrays.m_pPositions = quad;
    DrawSceneArrays(arrays, eSceneQuads, 0, 4);
    PopSceneMatrix();
    PopSceneProjection();

    if (sun.m_pFlare && !sun.m_bFlareMissing)
        RenderFlare(intensity, point);
}

void CSky::RenderFlare(float intensity, const CVector3& sunPoint)
{
    const CSkySun& sun = *m_pSun;
    const CSkyFlare& flare = *sun.m_pFlare;
    const CViewFrustum* camera = GetCurrentCamera();
    // A positive count is also needed by the division that spaces the elements.
    if (flare.m_iCount <= 0 || !camera)
        return;
    SetSceneState(AdditiveOverlay, 3);
    PushSceneProjection(ProjectionWithFar(*camera, FlareDistance));
    const CVector3 R = sun.m_Camera.GetRow(0), U = sun.m_Camera.GetRow(1), F = sun.m_Camera.GetRow(2);
    const CVector3 C = sun.m_Camera.GetPosition();
    CVector3 towards = sunPoint.Subtract(C);
    CMathDispatch::Normalize(&towards, &towards);
    // S is the point towards the sun at the flare's distance, and K is the point on the view axis
    // at the same depth, the middle of the screen. D runs between them at right angles to the
    // axis, so all elements share one depth and stay within the far plane. F enters twice, so its
    // sign does not matter.
    const CVector3 S = C.Add(towards.Scale(FlareDistance));
    const CVector3 K = C.Add(F.Scale(F.Dot(S.Subtract(C))));
    const CVector3 D = K.Subtract(S);
    SSceneUnit unit;
    unit.m_pTexture = flare.m_pTexture;
    SetSceneUnit(0, unit);
    // Room for eight elements of four corners: three position floats, two texture floats and four
    // colour bytes a corner. The cap on count keeps the writes within it.
    float positions[8 * 12];
    float coords[8 * 8];
    uint8_t colours[8 * 16];
    const int count = std::min(flare.m_iCount, 8);
    // Squaring makes the flare weaken faster than the glare: an intensity of 0.5 gives 0.25 when
    // m_fAlpha is 1, stored as byte 64.
    const float alpha = std::clamp(intensity * intensity * m_fAlpha, 0.0f, 1.0f);
    for (int i = 0; i < count; ++i)
    {
        // Elements run from the sun through the middle of the screen to the mirrored side. With
        // four of them the factors are 0.5, 1, 1.5 and 2: halfway, the middle, beyond it, and the
        // sun's mirror image.
        const CVector3 P = S.Add(D.Scale(float(2 * i + 2) / float(flare.m_iCount)));
        // Half the element's side, growing with its index: 1000, 2300, 3600 and so on up to 10100
        // for the eighth.
        const float h = 1000.0f + 1300.0f * float(i);
        const CVector3 corners[4] = {P.Subtract(R.Scale(h)).Subtract(U.Scale(h)), P.Add(R.Scale(h)).Subtract(U.Scale(h)),
                                     P.Add(R.Scale(h)).Add(U.Scale(h)), P.Subtract(R.Scale(h)).Add(U.Scale(h))};
        const float s0 = flare.m_afFirst[i][0], t0 = flare.m_afFirst[i][1];
        const float s1 = flare.m_afSecond[i][0], t1 = flare.m_afSecond[i][1];
        // In the order of the corners above, lower left, lower right, upper right, upper left;
        // changing one order alone would twist the image.
        const float quadCoords[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
        for (int k = 0; k < 4; ++k)
        {
            std::memcpy(positions + 12 * i + 3 * k, &corners[k].x, 3 * sizeof(float));
            uint8_t* c = colours + 16 * i + 4 * k;
            // SetColor stores its values unchecked, so they are clamped before the conversion to a
            // byte; adding 0.5 rounds to the nearest.
            c[0] = uint8_t(std::clamp(m_vColor.x, 0.0f, 1.0f) * 255.0f + 0.5f);
            c[1] = uint8_t(std::clamp(m_vColor.y, 0.0f, 1.0f) * 255.0f + 0.5f);
            c[2] = uint8_t(std::clamp(m_vColor.z, 0.0f, 1.0f) * 255.0f + 0.5f);
            c[3] = uint8_t(alpha * 255.0f + 0.5f);
        }
        std::memcpy(coords + 8 * i, quadCoords, sizeof quadCoords);
    }
    SSceneArrays arrays;
    arrays.m_pPositions = positions;
    arrays.m_apTexCoords[0] = coords;
    arrays.m_pColours = colours;
    DrawSceneArrays(arrays, eSceneQuads, 0, 4 * count);
    PopSceneProjection();
}
