// Sounds that follow a control object, and its blob-shadow settings.
#include "world/ControlObject.h"

#include "core/Log.h"
#include "render/Render.h"
#include "sound/Sound.h"

#include <algorithm>

// Keeps the sounds that follow a control object, and the texture of its blob shadow. AddSound
// records a node, a handle and a keep flag in m_aSounds; UpdateAttachedSounds then moves each live
// sound to its node's world position and drops the finished ones, while the detach methods remove
// entries early. Later uses look the sound up again from its handle, so one freed elsewhere is
// noticed instead of being reached through a stale pointer. The blob texture is loaded on first
// request and belongs to the texture manager that loaded it.
int32_t CControlObject::AddSound(CSoundEffect* sound, bool keep, CTransformNode* node)
{
    if (!sound)
        return 0;
    // Java names the sound by its handle, and so does the object: the mixer may free it.
    CStepWatch watch(this);
    // Without a node the sound follows the object's own. The keep flag goes to Play as well as
    // into the entry, where it later decides whether a silent sound may be dropped.
    m_aSounds.push_back({node ? node : &m_Node, sound->GetHandle(), keep});
    sound->Play(keep);
    return sound->GetHandle();
}

int32_t CControlObject::AttachSound(const char* fileName, bool keep)
{
    CSoundMixer* mixer = g_pSoundMixer;
    if (!mixer || !fileName)
        return 0;
    return AddSound(mixer->CreateSound(fileName), keep);
}

int32_t CControlObject::AttachSound(const char* fileName, float minDistance, float maxDistance, bool keep)
{
    CSoundMixer* mixer = g_pSoundMixer;
    if (!mixer || !fileName)
        return 0;
    return AddSound(mixer->CreateSound(fileName, minDistance, maxDistance), keep);
}

CSoundEffect* CControlObject::FindAttachedSound(int32_t handle) const
{
    if (handle == 0)
        return nullptr;
    for (const SAttachedSound& entry : m_aSounds)
        if (entry.m_iHandle == handle)
            return CSoundEffect::FromHandle(handle);
    return nullptr;
}

void CControlObject::FreeSound(SAttachedSound& entry)
{
    CSoundEffect* sound = CSoundEffect::FromHandle(entry.m_iHandle);
    // Cleared before the sound is deleted, so the entry never names a deleted one.
    entry.m_iHandle = 0;
    if (!sound)
        return;
    sound->Stop();
    if (CSoundMixer* mixer = g_pSoundMixer)
        mixer->DeleteSound(sound);
}

void CControlObject::DetachSound(int32_t handle)
{
    auto entry = std::find_if(m_aSounds.begin(), m_aSounds.end(), [handle](const SAttachedSound& sound) {
        return handle != 0 && sound.m_iHandle == handle;
    });
    if (entry == m_aSounds.end())
        return;
    FreeSound(*entry);
    m_aSounds.erase(entry);
}

void CControlObject::DetachAllSounds()
{
    for (SAttachedSound& entry : m_aSounds)
        FreeSound(entry);
    m_aSounds.clear();
}

void CControlObject::SetSoundRange(int32_t handle, float minDistance, float maxDistance)
{
    if (CSoundEffect* sound = FindAttachedSound(handle))
    {
        sound->m_fMinDistance = minDistance;
        sound->m_fMaxDistance = maxDistance;
    }
}

void CControlObject::UpdateAttachedSounds()
{
    // Compacts in place and in order: of A, B and C with B finished, A stays at 0, C moves to 1
    // and the list shrinks to 2.
    size_t kept = 0;
    for (size_t i = 0; i < m_aSounds.size(); ++i)
    {
        SAttachedSound& entry = m_aSounds[i];
        CSoundEffect* sound = CSoundEffect::FromHandle(entry.m_iHandle);
        // Freed by the mixer (all sounds deleted, a new mixer): nothing left to follow.
        if (!sound)
            continue;
        if (entry.m_bKeep || sound->IsPlaying())
        {
            sound->SetPosition(entry.m_pNode->GetWorldMatrix().GetPosition());
            m_aSounds[kept++] = entry;
            continue;
        }
        FreeSound(entry);
        ConsolePrintf("Attached one shot sound removed\n");
    }
    m_aSounds.resize(kept);
}

void CControlObject::ReleaseBlobTexture()
{
    if (m_pBlobTexture && m_pBlobTextureOwner)
        ReleaseTexture(*m_pBlobTextureOwner, m_pBlobTexture);
    m_pBlobTexture = nullptr;
    m_pBlobTextureOwner = nullptr;
}

void CControlObject::SetBlobMapFile(const char* fileName)
{
    // Without this release GetBlobTexture would go on returning the texture of the previous file.
    ReleaseBlobTexture();
    m_sBlobFile = fileName ? fileName : "";
}

CTextureEntry* CControlObject::GetBlobTexture(CTextureManager& manager)
{
    // The cached texture serves only the manager that loaded it; another manager makes the old one
    // be released and a new one loaded.
    if (m_pBlobTexture && m_pBlobTextureOwner == &manager)
        return m_pBlobTexture;
    ReleaseBlobTexture();
    m_pBlobTexture = LoadTexture(manager, m_sBlobFile.empty() ? DefaultBlobFile : m_sBlobFile.c_str(), false,
                                 eTextureWorld, eFilterBilinearNoMipmaps);
    m_pBlobTextureOwner = &manager;
    // The load leaves the texture bound: the blob must not repeat at its edges.
    ClampBoundTexture();
    return m_pBlobTexture;
}
