// The forest of one view: cells culled, each tree given a mesh level or a billboard, runs of one
// level and type drawn together; and the billboard files ".bbd".
#include "landscape/Trees.h"

#include "core/Log.h"
#include "core/MathDispatch.h"
#include "landscape/LandscapeFile.h"
#include "platform/FileSystem.h"
#include "render/Render.h"
#include "render/ViewFrustum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The block between the version and the corner coordinates. ReadBilboards takes the number of
// billboards at offset 4 and the box at offset 268 out of it.
constexpr size_t BillboardHeaderSize = 308;
constexpr int32_t BillboardVersion = 1;
constexpr int BillboardState = 0x6302;
// Turns an angle within a quarter turn into a blend from 0 to 1.
constexpr float TwoOverPi = 0.63661975f;
constexpr float HalfPi = 1.5707964f;
// A sort key is level * MaxTypes + type with levels 0 to 2, so this must be at least 3 * MaxTypes;
// otherwise Render would index its counts and starts past their end.
constexpr int Buckets = 96;

// The billboard texture's fill: the type's image as RGBA, again after every context change.
void FillBillboardTexture(CTextureEntry* entry, void* userData)
{
    // The texture holds a pointer to the type and comes back here for each fill, so the type must
    // stay at its address while the texture exists, and its image must be kept after loading.
    const CTreeType& type = *static_cast<const CTreeType*>(userData);
    CTextureManager* manager = LandscapeFile::Textures();
    const SImagePixels* image = type.m_pBillboardImage.get();
    if (!manager || !image)
        return;
    const size_t texels = size_t(image->m_uWidth) * image->m_uHeight;
    const size_t bytes = image->m_uBitsPerPixel / 8;
    std::vector<uint8_t> rgba(texels * 4);
    for (size_t i = 0; i < texels; ++i)
    {
        const uint8_t* in = image->m_aPixels.data() + i * bytes;
        uint8_t* out = rgba.data() + i * 4;
        // ReadBilboards admits 8, 16, 24 and 32 bits, so bytes is 1 to 4: opaque grey, grey with
        // alpha, opaque colour, and colour with alpha copied as it stands.
        switch (bytes)
        {
        case 1:
            out[0] = out[1] = out[2] = in[0];
            out[3] = 255;
            break;
        case 2:
            out[0] = out[1] = out[2] = in[0];
            out[3] = in[1];
            break;
        case 3:
            std::memcpy(out, in, 3);
            out[3] = 255;
            break;
        default:
            std::memcpy(out, in, 4);
            break;
        }
    }
    UploadTexturePixels(*manager, entry, int(image->m_uWidth), int(image->m_uHeight), std::move(rgba));
}
} // namespace

// --- Billboard files ----------------------------------------------------------------------------

bool CTrees::LoadBilboards(CTreeType& type, const char* fileName)
{
    // Cleared first and set again as the last step of ReadBilboards, so a failure on the way
    // leaves the type without billboards and DrawBillboards skips it.
    type.m_bBillboardsLoaded = false;
    std::string path = fileName ? fileName : "";
    // The ending is replaced, so oak.3da becomes oak.bbd; a name without a dot just gets the
    // ending added.
    const size_t dot = path.rfind('.');
    path = (dot == std::string::npos ? path : path.substr(0, dot)) + ".bbd";
    std::vector<uint8_t> data;
    if (!CFileSystem::ReadWholeFile(path, data))
    {
        ConsolePrintf("[CTrees::LoadBilboards] Nie mozna otworzyc pliku z bilboardami : %s\n", path.c_str());
        return false;
    }
    return ReadBilboards(type, data.data(), data.size(), path.c_str());
}

// Layout: 4 bytes of signature, 4 of version, the 308 byte block, 4 billboards of 4 corners with 2
// floats each (128 bytes), then width, height and bits (12 bytes). The pixels therefore start at
// byte 456 and run without padding between rows.
bool CTrees::ReadBilboards(CTreeType& type, const uint8_t* data, size_t size, const char* fileName)
{
    type.m_bBillboardsLoaded = false;
    CByteReader reader(data, size);
    auto shortRead = [fileName]() {
        ConsolePrintf("[CTrees::LoadBilboards] Bląd odczytu pliku %s\n", fileName);
        return false;
    };
    // The reader's failure is checked before the bytes are looked at, because a file shorter than
    // the signature gives no four bytes to compare.
    const std::span<const uint8_t> signature = reader.ReadSpan(4);
    if (reader.Failed())
        return shortRead();
    if (std::memcmp(signature.data(), "BBD_", 4) != 0)
    {
        ConsolePrintf("[CTrees::LoadBilboards] Nieznany rodzaj pliku %s. Niepoprawna sygnatura.\n", fileName);
        return false;
    }
    const int32_t version = reader.ReadS32();
    if (reader.Failed())
        return shortRead();
    if (version != BillboardVersion)
    {
        ConsolePrintf("[CTrees::LoadBilboards] Nieprawidlowa wersja pliku %s.\n", fileName);
        return false;
    }
    const std::span<const uint8_t> header = reader.ReadSpan(BillboardHeaderSize);
    if (reader.Failed())
        return shortRead();
    // The type has room for exactly four billboards and ChooseBillboards names them 0 to 3, so any
    // other number is refused.
    if (ReadS32LE(header.data() + 4) != 4)
    {
        ConsolePrintf("[CTrees::LoadBilboards] Obecnie obsługiwane są tylko pliki z bilboardami zawierającymi 4 "
                      "bilboardy.\n");
        return false;
    }
    // Read into locals first: the type's own billboards, box and image are replaced further down,
    // once the whole file has passed its checks.
    CTreeType::SBillboard billboards[4];
    for (CTreeType::SBillboard& billboard : billboards)
        for (float(&corner)[2] : billboard.m_afCoords)
        {
            corner[0] = reader.ReadF32();
            corner[1] = reader.ReadF32();
        }
    const int32_t width = reader.ReadS32();
    const int32_t height = reader.ReadS32();
    const int32_t bits = reader.ReadS32();
    if (reader.Failed())
        return shortRead();
    // The picture must be one the texture can hold, and its pixels must all be in the file.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
    {
        ConsolePrintf("[CTrees::LoadBilboards] Niepoprawny obraz w pliku %s (%d x %d, %d bitow).\n", fileName,
                      width, height, bits);
        return false;
    }
    // The limits above keep this at 4096 * 4096 * 4 = 67108864 bytes at most, so the product
    // cannot overflow.
    const size_t pixels = size_t(width) * size_t(height) * size_t(bits / 8);
    const std::span<const uint8_t> bytes = reader.ReadSpan(pixels);
    if (reader.Failed())
        return shortRead();

    for (int i = 0; i < 4; ++i)
        type.m_aBillboards[i] = billboards[i];
    // Six floats, the minimum corner and then the maximum, at offsets 268 to 291 and so inside the
    // 308 byte block.
    const uint8_t* box = header.data() + 268;
    type.m_BillboardBox = {{ReadF32LE(box), ReadF32LE(box + 4), ReadF32LE(box + 8)},
                           {ReadF32LE(box + 12), ReadF32LE(box + 16), ReadF32LE(box + 20)}};
    // The image must be in place before the texture is made, because FillBillboardTexture finds
    // the pixels through the type and gives up when there are none.
    type.m_pBillboardImage = std::make_unique<SImagePixels>();
    type.m_pBillboardImage->m_uWidth = uint32_t(width);
    type.m_pBillboardImage->m_uHeight = uint32_t(height);
    type.m_pBillboardImage->m_uBitsPerPixel = uint32_t(bits);
    type.m_pBillboardImage->m_aPixels.assign(bytes.begin(), bytes.end());
    LandscapeFile::ReleaseTexture(type.m_pBillboardTexture);
    if (CTextureManager* manager = LandscapeFile::Textures())
        type.m_pBillboardTexture =
            LoadProceduralTexture(*manager, &FillBillboardTexture, &type, true, eTextureWorld, 0);
    type.m_bBillboardsLoaded = true;
    return true;
}

// --- Levels of detail ----------------------------------------------------------------------------

int CTrees::ChooseLevel(const CTreeInstance& tree, const CVector3& eye, float zoom) const
{
    // The length of row 0 is the tree's scale, so s is its size in the world. Only the ratio of s
    // * zoom to distance * m_fLODFactor decides the level: with N = 100, level 1 starts at far =
    // 50 (150 / 150) and the billboards at far = 200 (600 / 300).
    const float s = tree.m_Matrix.GetRow(0).Length() * tree.m_fSize;
    const float N = s * zoom;
    const float d = eye.Subtract(tree.m_Matrix.GetPosition()).Length();
    const float far = d * m_fLODFactor;
    const float denominator = N + far;
    // Written as a negation so that a NaN is caught here too, before the division. A tree with
    // neither size nor weighted distance gets the billboards, unless the eye is exactly at its
    // position.
    if (!(denominator > 0.0f))
        return d > 0.0f ? 2 : 0;
    // 3 (1 - N / (N + d f)) as 3 d f / (N + d f): the same level, without the rounding that
    // would keep a tree at a boundary distance on the finer side.
    const float level = std::floor(3.0f * far / denominator);
    // A tree of no size far away would reach 3: past the billboards is still the billboards.
    return level >= 2.0f ? 2 : level > 0.0f ? int(level) : 0;
}

// Picks the two neighbouring pictures for the direction from tree to eye, and the share of the
// second. Seen in the tree's own axes, picture 1 belongs to 0 degrees, 2 to 90, 3 to 180 and 0 to
// -90.
void CTrees::ChooseBillboards(const CMatrix4& tree, const CVector3& eye, int& first, int& second, float& blend)
{
    const CVector3 c = eye.Subtract(tree.GetPosition());
    // The angle is taken against rows 0 and 2 of the tree's matrix, so turning the tree turns its
    // pictures with it. At 30 degrees the result is pictures 1 and 2 with blend 1/3; at -120
    // degrees it is 0 and 3, also with 1/3.
    const float angle = std::atan2(c.Dot(tree.GetRow(2)), c.Dot(tree.GetRow(0)));
    if (angle >= 0.0f && angle <= HalfPi)
    {
        first = 1;
        second = 2;
        blend = angle * TwoOverPi;
    }
    else if (angle > HalfPi)
    {
        first = 2;
        second = 3;
        blend = (angle - HalfPi) * TwoOverPi;
    }
    else if (angle >= -HalfPi)
    {
        first = 1;
        second = 0;
        blend = -angle * TwoOverPi;
    }
    else
    {
        // At -180 degrees the blend reaches 1 on picture 3, the same picture the branch for angles
        // above 90 degrees ends on at 180, so there is no jump where atan2 changes sign.
        first = 0;
        second = 3;
        blend = -(angle + HalfPi) * TwoOverPi;
    }
}

// Fades a billboard out between the distance where ChooseLevel turns to billboards at zoom 1 and
// the type's range. There N equals s, and level 2 begins at distance * m_fLODFactor = 2 * s, which
// gives the distance called full.
int CTrees::BillboardAlpha(float e, float s, float range) const
{
    const float full = m_fLODFactor != 0.0f ? 2.0f * s / m_fLODFactor : 0.0f;
    if (e <= full)
        return 255;
    // Leaves a positive divisor for the fade below.
    if (!(range > full))
        return 0;
    // With full = 200, range = 1000 and e = 600 the quotient is 127.5, cut to 127, and the alpha
    // is 128.
    const float alpha = 255.0f - std::trunc((e - full) * 255.0f / (range - full));
    return int(std::clamp(alpha, 0.0f, 255.0f));
}

// The figure is the one the latest Render summed into the console variable; without an integer
// value behind that variable it is 0.
int CTrees::GetTreesDrawn() const
{
    const int32_t* trees = m_aVariables[VarTrees].IntValue();
    return trees ? *trees : 0;
}

// --- Drawing -------------------------------------------------------------------------------------

void CTrees::Render()
{
    // Returning here is harmless to other drawing, since the culling frustum and the scene units
    // have not been touched yet.
    const CViewFrustum* camera = GetCurrentCamera();
    if (m_iNotLoaded || !camera)
        return;
    const int64_t start = LandscapeFile::Counter();
    DisableSceneUnits(2);
    m_uOcclusionTest = OcclusionTest() ? 1 : 0;

    // The frustum tests below work on the current culling frustum. The camera's is swapped for a
    // copy whose far plane is m_fVisibilityRange, and the former one must be put back at the end.
    const CViewFrustum* previousCulling = GetCullingFrustum();
    m_CullFrustum = *camera;
    m_CullFrustum.SetFrustum(camera->GetLeft(), camera->GetRight(), camera->GetBottom(), camera->GetTop(),
                             camera->GetNear(), m_fVisibilityRange);
    SetCullingFrustum(&m_CullFrustum);

    m_iCandidateCount = 0;
    const CBox& bounds = m_CullFrustum.GetBox();
    int c0, c1, r0, r1;
    if (m_Grid.Range(bounds.m_vMin.x, bounds.m_vMax.x, bounds.m_vMin.z, bounds.m_vMax.z, c0, c1, r0, r1))
        for (int row = r0; row <= r1 && m_iCandidateCount < MaxCandidates; ++row)
            for (int column = c0; column <= c1 && m_iCandidateCount < MaxCandidates; ++column)
            {
                CTreeCell& cell = m_Grid.Cell(column, row);
                if (cell.m_aInstances.empty())
                    continue;
                // One test of the cell's box can drop the whole cell. A cell that passes hands
                // over its trees untested; DrawRun and DrawBillboards look at them one by one.
                const int test = m_uOcclusionTest ? OcclusionTestBox(cell.m_Box) : FrustumTestBox(cell.m_Box);
                if (test == eFrustumOutside)
                    continue;
                for (CTreeInstance& tree : cell.m_aInstances)
                {
                    // The candidate store is bounded: once MaxCandidates is reached, the remaining
                    // trees and cells are left out of this view.
                    if (m_iCandidateCount == MaxCandidates)
                        break;
                    AddCandidate(tree);
                }
            }
    if (m_aSorted.size() < m_aCandidates.size())
        m_aSorted.resize(m_aCandidates.size());

    const CVector3 eye = camera->GetCurrentWorldMatrix().GetPosition();
    const float zoom = GetZoomFactor();
    int counts[Buckets] = {};
    for (int i = 0; i < m_iCandidateCount; ++i)
    {
        SCandidate& candidate = m_aCandidates[size_t(i)];
        // The level is the high part of the key, so sorting by key puts finer meshes first and the
        // blended billboards last. The type is clamped to keep the key inside the buckets.
        candidate.m_uKey = uint32_t(ChooseLevel(*candidate.m_pTree, eye, zoom) * MaxTypes) +
                           uint32_t(std::clamp(candidate.m_pTree->m_iType, 0, MaxTypes - 1));
        ++counts[candidate.m_uKey];
    }
    // A counting sort: each bucket starts where the ones before it end, so counts of 3, 0 and 2
    // give starts of 0, 3 and 3.
    int starts[Buckets];
    for (int key = 0, at = 0; key < Buckets; ++key)
    {
        starts[key] = at;
        at += counts[key];
    }
    // The start of a bucket moves on with each tree placed, which keeps trees of equal key in the
    // order they were collected.
    for (int i = 0; i < m_iCandidateCount; ++i)
        m_aSorted[size_t(starts[m_aCandidates[size_t(i)].m_uKey]++)] = m_aCandidates[size_t(i)];

    int32_t* trees = m_aVariables[VarTrees].IntValue();
    if (trees)
        *trees = 0;
    m_iFaces = 0;
    bool usedLists = false;
    for (int i = 0; i < m_iCandidateCount;)
    {
        const uint32_t key = m_aSorted[size_t(i)].m_uKey;
        int end = i + 1;
        while (end < m_iCandidateCount && m_aSorted[size_t(end)].m_uKey == key)
            ++end;
        const int drawn = DrawRun(&m_aSorted[size_t(i)], end - i, int(key) / MaxTypes, eye);
        if (trees)
            *trees += drawn;
        // Display lists belong to mesh runs, so a run of level 2 does not ask for the reset below.
        usedLists |= drawn > 0 && DisplayLists() && int(key) / MaxTypes < 2;
        i = end;
    }

    if (usedLists)
        ResetRenderState();
    SetSceneState(0, 3);
    DisableSceneUnits(0);
    // Added rather than stored, so several views drawn in turn sum up, whereas the tree and face
    // counts start again with each call.
    if (float* ms = m_aVariables[VarMs].FloatValue())
        *ms += LandscapeFile::MillisecondsSince(start);
    SetCullingFrustum(previousCulling);
}

int CTrees::DrawRun(const SCandidate* run, int count, int level, const CVector3& eye)
{
    CTreeType& type = GetType(int(run[0].m_uKey) % MaxTypes);
    if (level == 2)
        return DrawBillboards(run, count, type, eye);
    // A level without its mesh: the next finer one, else the billboards.
    int meshLevel = level;
    while (meshLevel >= 0 && (meshLevel >= type.m_iMeshCount || !type.m_apMeshes[meshLevel]))
        --meshLevel;
    if (meshLevel < 0)
        return type.m_bBillboardsLoaded ? DrawBillboards(run, count, type, eye) : 0;
    CMesh3DA& mesh = *type.m_apMeshes[meshLevel];
    const int faces = GetSceneMeshFaceCount(mesh);
    // List names mean nothing in a new context, so they are set to zero without being deleted, and
    // each is recorded again when next needed.
    if (type.m_uListGeneration != GetContextGeneration())
    {
        // Lists of an earlier context went with it.
        for (uint32_t& list : type.m_auDisplayLists)
            list = 0;
        type.m_uListGeneration = GetContextGeneration();
    }
    bool first = true;
    for (int i = 0; i < count; ++i)
    {
        const CTreeInstance& tree = *run[i].m_pTree;
        if (tree.m_iFlags & CTreeInstance::FlagHidden)
            continue;
        const float s = tree.m_Matrix.GetRow(0).Length() * tree.m_fSize;
        // The tree stands on its position, so the sphere is centred half its size higher. A radius
        // of 0.87 * s just encloses a cube of side s, whose corners are 0.866 * s from its centre.
        const CVector3 centre = tree.m_Matrix.GetPosition().Add({0.0f, s * 0.5f, 0.0f});
        if (FrustumTestSphere(centre, 0.87f * s) == eFrustumOutside)
            continue;
        // Both tests that skip a tree come before this push, so each push meets its pop.
        PushSceneMatrix(&tree.m_Matrix, nullptr, false);
        const float colour[4] = {tree.m_fShade, tree.m_fShade, tree.m_fShade, 1.0f};
        m_iFaces += faces;
        if (first || !DisplayLists())
            DrawSceneMesh(mesh, colour);
        else
        {
            // The first visible tree of a run is drawn directly; the list is recorded when a
            // second one needs it and then serves later runs of this type and level.
            uint32_t& list = type.m_auDisplayLists[meshLevel];
            if (list == 0)
            {
                list = BeginSceneList();
                DrawSceneMesh(mesh, colour);
                EndSceneList();
            }
            CallSceneList(list);
        }
        first = false;
        PopSceneMatrix();
    }
    (void)eye;
    return count;
}

int CTrees::DrawBillboards(const SCandidate* run, int count, const CTreeType& type, const CVector3& eye)
{
    const CViewFrustum* camera = GetCurrentCamera();
    if (!type.m_bBillboardsLoaded || count == 0 || !camera)
        return 0;
    const CMatrix4& view = camera->GetCurrentWorldMatrix();
    const CVector3 up = view.GetRow(1);
    // With the camera looking almost straight up or down its up vector lies level, and upright
    // quads would be seen edge on.
    if (std::fabs(up.y) < 0.001f)
        return 0;
    // The unit quad: bottom-left, top-left, top-right, bottom-right.
    static const float Corners[4][2] = {{-1, 0}, {-1, 1}, {1, 1}, {1, 0}};
    CVector3 offsets[4];
    LandscapeFile::FacingOffsets(view, Corners, offsets);

    // The buffers are made once, at the first billboard drawn, and refilled from the start for
    // each batch.
    if (m_afBillboardPositions.empty())
    {
        m_afBillboardPositions.resize(size_t(BillboardVertices) * 3);
        m_afBillboardCoords.resize(size_t(BillboardVertices) * 2);
        m_auBillboardColours.resize(size_t(BillboardVertices) * 4);
    }
    const float range = type.m_fRangeFactor * m_fVisibilityRange;
    const float halfWidth = (type.m_BillboardBox.m_vMax.x - type.m_BillboardBox.m_vMin.x) * 0.5f;
    const float height = type.m_BillboardBox.m_vMax.y - type.m_BillboardBox.m_vMin.y;
    int vertices = 0;
    for (int i = 0; i < count; ++i)
    {
        const CTreeInstance& tree = *run[i].m_pTree;
        const float across = tree.m_Matrix.GetRow(0).Length();
        const float along = tree.m_Matrix.GetRow(1).Length();
        const CVector3 p = tree.m_Matrix.GetPosition();
        const float s = across * tree.m_fSize;
        // The foot of the picture: the box may begin below or above the tree's position, and row 1
        // carries the vertical scale.
        const float g = p.y + along * type.m_BillboardBox.m_vMin.y;
        const float e = eye.Subtract({p.x, g, p.z}).Length();
        if (e > range)
            continue;
        const int alpha = BillboardAlpha(e, s, range);
        const uint8_t grey = uint8_t(std::clamp(std::trunc(tree.m_fShade * 255.0f), 0.0f, 255.0f));
        int first, second;
        float blend;
        ChooseBillboards(tree.m_Matrix, eye, first, second, blend);
        // A tree needs two quads of four vertices, so the buffers are emptied before a pair that
        // would not fit whole.
        if (vertices + 8 > BillboardVertices)
        {
            // A run larger than the buffers goes in several draws.
            FlushBillboards(type, vertices);
            vertices = 0;
        }
        const int records[2] = {first, second};
        // The two pictures stand in the same place and share the alpha: 200 with a blend of 0.25
        // becomes 150 and 50.
        const uint8_t alphas[2] = {uint8_t(std::trunc(float(alpha) * (1.0f - blend))),
                                   uint8_t(std::trunc(float(alpha) * blend))};
        for (int quad = 0; quad < 2; ++quad)
            for (int k = 0; k < 4; ++k)
            {
                float* position = &m_afBillboardPositions[size_t(vertices) * 3];
                // The offsets turn the unit quad towards the camera. Corner k must keep the order
                // of Corners, because the file's texture coordinates are taken by the same k.
                position[0] = p.x + across * halfWidth * offsets[k].x;
                position[1] = g + along * height * offsets[k].y;
                position[2] = p.z + across * halfWidth * offsets[k].z;
                float* coord = &m_afBillboardCoords[size_t(vertices) * 2];
                coord[0] = type.m_aBillboards[records[quad]].m_afCoords[k][0];
                coord[1] = type.m_aBillboards[records[quad]].m_afCoords[k][1];
                uint8_t* colour = &m_auBillboardColours[size_t(vertices) * 4];
                colour[0] = colour[1] = colour[2] = grey;
                colour[3] = alphas[quad];
                ++vertices;
            }
    }
    if (vertices > 0)
        FlushBillboards(type, vertices);
    return count;
}

void CTrees::FlushBillboards(const CTreeType& type, int vertices)
{
    SSceneUnit unit;
    unit.m_pTexture = type.m_pBillboardTexture;
    SetSceneUnit(0, unit);
    SetSceneState(BillboardState, 3);
    SSceneArrays arrays;
    arrays.m_pPositions = m_afBillboardPositions.data();
    arrays.m_apTexCoords[0] = m_afBillboardCoords.data();
    arrays.m_pColours = m_auBillboardColours.data();
    DrawSceneArrays(arrays, eSceneQuads, 0, vertices);
    // White is set again so that the greys and alphas of the vertices do not carry over into what
    // is drawn next.
    SetSceneColour(1.0f, 1.0f, 1.0f, 1.0f);
}
