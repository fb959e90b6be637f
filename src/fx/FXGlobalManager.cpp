// The owner of the effect definitions: its build state, element creation and the start-up pass
// that runs the Java effect classes.
#include "fx/FX.h"

#include "core/EngineGlobals.h"
#include "core/Log.h"
#include "fx/FXBlindDefinition.h"
#include "fx/FXExecuteElement.h"
#include "fx/FXLightElement.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"
#include "script/ScriptNatives.h"

CFXGlobalManager::CFXGlobalManager()
    : m_pRainList(std::make_unique<CFXDefinitionList>("RAIN_LIST")),
      m_pBlindList(std::make_unique<CFXDefinitionList>("BLIND_LIST")),
      m_pTraceList(std::make_unique<CFXDefinitionList>("TRACE_LIST"))
{
}

CFXGlobalManager::~CFXGlobalManager()
{
    // Textures first, then sequences, the three named lists and the particle systems.
    m_aTextures.clear();
    m_aSequences.clear();
    m_pTraceList.reset();
    m_pBlindList.reset();
    m_pRainList.reset();
    m_aParticleSystems.clear();
}

CFXGlobalManager* GetFXGlobalManager()
{
    return EngineManager(&CEngineGlobals::m_FXGlobalManager);
}

// Forgets the open element without deleting anything. The slots are bare pointers to definitions
// owned by the lists, a sequence or m_aParticleSystems, and one definition can sit in several
// slots, so they are reset together.
void CFXGlobalManager::ClearElementSlots()
{
    m_pCurElement = nullptr;
    m_pCurQuad = nullptr;
    m_pCurTrace = nullptr;
    m_pCurLight = nullptr;
    m_pCurBlind = nullptr;
    m_pCurExecute = nullptr;
    m_pCurRain = nullptr;
    m_pCurParticleSystem = nullptr;
    m_pCurMesh = nullptr;
    m_pCurPieceMesh = nullptr;
}

// Finishes the work that needs an element's properties to be complete, which is why it runs when
// the next element begins or the Java class is done, not at creation. A trace also fills the quad
// slot and so gets its bounding box here. The current sequence and the time cursor stay as they
// were.
void CFXGlobalManager::CloseCurrentElement()
{
    if (m_pCurQuad)
        m_pCurQuad->ComputeBoundingBox();
    else if (m_pCurPieceMesh)
        m_pCurPieceMesh->LoadPieces();
    ClearElementSlots();
}

// Later elements take their start from the time cursor, so a new sequence puts it back to 0. The
// definition lives on the heap, so m_pCurSequence survives growth of m_aSequences. A repeated name
// is not refused; ExecuteSeq then runs the earlier one.
CFXSequenceDefinition& CFXGlobalManager::StartSequence(const std::string& name)
{
    m_aSequences.push_back(std::make_unique<CFXSequenceDefinition>(name));
    m_pCurSequence = m_aSequences.back().get();
    m_fTimeCursor = 0.0f;
    return *m_pCurSequence;
}

CFXTexture& CFXGlobalManager::StartTexture(const std::string& name)
{
    m_aTextures.push_back(std::make_unique<CFXTexture>(name));
    m_pCurTexture = m_aTextures.back().get();
    return *m_pCurTexture;
}

// Closes the open element before looking at the kind, so a refused call also leaves no element
// open. Traces, blinds, rains and particle systems stand on their own, while the second switch
// needs a current sequence.
bool CFXGlobalManager::CreateElement(EFXElementKind kind, const std::string& name, int32_t mode)
{
    CloseCurrentElement();
    switch (kind)
    {
    case FXKindTrace:
    {
        auto* trace = new CFXTraceDefinition(name);
        m_pTraceList->AddElement(trace);
        m_pCurElement = m_pCurQuad = m_pCurTrace = trace;
        return true;
    }
    case FXKindBlind:
    {
        auto* blind = new CFXBlindDefinition(name);
        m_pBlindList->AddElement(blind);
        m_pCurElement = m_pCurBlind = blind;
        return true;
    }
    case FXKindRain:
    {
        auto* rain = new CFXRainDefinition(name);
        m_pRainList->AddElement(rain);
        m_pCurElement = m_pCurRain = rain;
        return true;
    }
    case FXKindParticleSystem:
        m_aParticleSystems.push_back(std::make_unique<CFXParticleSystemDefinition>());
        m_pCurParticleSystem = m_aParticleSystems.back().get();
        return true;
    default:
        break;
    }

    // The rest are timed elements of the current sequence: without one they have no owner.
    if (!m_pCurSequence)
        return false;
    CFXDefinition* element = nullptr;
    switch (kind)
    {
    case FXKindExpl:
        element = m_pCurQuad = new CFXQuadElement;
        break;
    case FXKindLight:
        element = m_pCurLight = new CFXLightElement;
        break;
    case FXKindExecuteFX:
        element = m_pCurExecute = new CFXExecuteElement(name, mode, false);
        break;
    case FXKindMesh:
        element = m_pCurMesh = new CFXMeshElement;
        break;
    default:
        return false;
    }
    m_pCurElement = element;
    // The start is the cursor's value at this moment: with the cursor at 500, Advance holds the
    // element back until the sequence has run for 500 ms.
    element->m_fStart = m_fTimeCursor;
    m_pCurSequence->AddElement(element);
    return true;
}

bool CFXGlobalManager::CreateElementDyn(EFXElementKind kind, const std::string& fieldName, int32_t mode)
{
    CloseCurrentElement();
    if (kind != FXKindExecuteFX || !m_pCurSequence)
        return false;
    // The final true picks the bound form: fieldName is then the Java String field that supplies
    // the target, not the target itself.
    auto* element = new CFXExecuteElement(fieldName, mode, true);
    m_pCurElement = m_pCurExecute = element;
    element->m_fStart = m_fTimeCursor;
    m_pCurSequence->AddElement(element);
    return true;
}

void CFXGlobalManager::Initialize()
{
    ConsolePrintf("Initializing FX system...\n");
    CScriptManager* scripts = CScriptManager::Instance();
    // Effect textures first, so that FX.Texture finds them by name.
    const char* const bases[] = {"FXTexture", "FX"};
    for (const char* baseName : bases)
    {
        if (!scripts)
            break;
        const bool textures = baseName == bases[0];
        CScriptClass* base = scripts->FindOrCreateClass(baseName);
        std::vector<CScriptClass*> classes;
        // The matches are gathered before anything is built or removed, because RemoveClass
        // changes the registry this loop walks.
        for (const CScriptClass& record : scripts->GetClasses())
            if (&record != base && record.IsDescendantOf(base))
                classes.push_back(const_cast<CScriptClass*>(&record));
        for (CScriptClass* record : classes)
        {
            // The constructor's natives build the definitions; the object itself is not kept.
            delete new CGSObject(record);
            if (textures)
                m_pCurTexture = nullptr;
            else
            {
                // No further CreateElement call closes the class's last element, so it is closed
                // here. Dropping the sequence keeps the next class from adding elements to it.
                CloseCurrentElement();
                m_pCurSequence = nullptr;
            }
        }
        // Out of the registry once all have run: a class below another still needs its parent's
        // record while it is built. Children go before their parents.
        for (auto record = classes.rbegin(); record != classes.rend(); ++record)
            scripts->RemoveClass(*record);
    }
    // Sequence bounds come last, when the final element has been closed; IsVisible culls with
    // them.
    for (const auto& sequence : m_aSequences)
        sequence->ComputeBounds();
    ConsolePrintf("Done\n");
}
