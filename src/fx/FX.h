#pragma once

// Effects: everything other subsystems may use, each with its contract. Main thread only.
//
// Effects are defined by Java: every class derived from FX or FXTexture is constructed once at
// start-up (CFXGlobalManager::Initialize), and its constructor's calls of the FX and FXTexture
// natives build the definitions the manager owns. Afterwards the definitions are read-only; a
// level's effect run time (CFXManager) finds them by name.
#include "script/ScriptTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CFXBlindDefinition;
class CFXDefinition;
class CFXDefinitionList;
class CFXExecuteElement;
class CFXLightElement;
class CFXMeshDefinition;
class CFXMeshElement;
class CFXParticleSystemDefinition;
class CFXQuadElement;
class CFXRainDefinition;
class CFXSequenceDefinition;
class CFXTexture;
class CFXTraceDefinition;
class CRenderStateCache;

// The engine type id of what element creation makes.
enum EFXElementKind : int32_t
{
    FXKindExpl = 0xA002,
    FXKindTrace = 0xA004,
    FXKindLight = 0xA007,
    FXKindBlind = 0xA009,
    FXKindExecuteFX = 0xA00B,
    FXKindRain = 0xA00C,
    FXKindParticleSystem = 0xA00E,
    FXKindMesh = 0xA012,
};

// Which property FX.v and FX.vDyn fill; selected by the context natives (FX.Position, ...).
enum EFXPropertyContext : int32_t
{
    FXContextNone = 0,
    FXContextPosition = 1,
    FXContextOffset = 2,
    FXContextRotation = 3,
    FXContextScale = 4,
    FXContextSize = 5,
    FXContextAlpha = 6,
    FXContextLightColor = 7,
    FXContextBlindColor = 8,
    FXContextRandomPosition = 9,
    FXContextRandomRotation = 10,
    FXContextRandomSize = 11,
    FXContextRandomAlpha = 12,
};

// The engine's effect definitions: made empty with the engine record (its slot
// m_FXGlobalManager) before the Java VM starts, filled once by Initialize, deleted when the game
// unloads its levels (or with the record). One at a time.
class CFXGlobalManager
{
public:
    using CSequenceList = std::vector<std::unique_ptr<CFXSequenceDefinition>>;
    using CTextureList = std::vector<std::unique_ptr<CFXTexture>>;
    using CParticleSystemList = std::vector<std::unique_ptr<CFXParticleSystemDefinition>>;

    CFXGlobalManager();
    virtual ~CFXGlobalManager();
    CFXGlobalManager(const CFXGlobalManager&) = delete;
    CFXGlobalManager& operator=(const CFXGlobalManager&) = delete;

    // The start-up pass, once, after the Java classes are registered and the texture manager
    // exists: constructs one object of every class below FXTexture, then of every class below
    // FX (any depth; never the two base classes), each in the order of the script host's
    // registry (the class scan's: upper-cased names, a parent before its children), and takes
    // those classes out of the registry; then computes every sequence's bounds. "Initializing FX system..." and "Done" go
    // to the console.
    void Initialize();

    // The FX and FXTexture natives, registered from one table per Java class.
    static void RegisterNatives();

    // --- What the definitions hold (read-only after Initialize) --------------------------------
    // Every list in creation order; names are compared exactly by their readers.
    const CSequenceList& GetSequences() const { return m_aSequences; }
    const CTextureList& GetTextures() const { return m_aTextures; }
    const CParticleSystemList& GetParticleSystems() const { return m_aParticleSystems; }
    const CFXDefinitionList& GetTraceList() const { return *m_pTraceList; }
    const CFXDefinitionList& GetBlindList() const { return *m_pBlindList; }
    const CFXDefinitionList& GetRainList() const { return *m_pRainList; }

    // --- The build state the natives act on -----------------------------------------------------
    // Finishes the element being built (a quad's sampled box, a piece mesh's pieces) and empties
    // the element slots; the sequence, texture, time cursor and property context stay.
    void CloseCurrentElement();
    // Closes the current element and makes one of the kind (name for traces, blinds, rains and
    // execute elements; mode 1 sequence or 2 trace for execute elements). Traces, blinds, rains
    // and particle systems go to their lists; other elements join the current sequence at the
    // time cursor. False, with nothing made, when the element has no sequence to join.
    bool CreateElement(EFXElementKind kind, const std::string& name, int32_t mode);
    // The same for an execute element whose target is read from a Java String field.
    bool CreateElementDyn(EFXElementKind kind, const std::string& fieldName, int32_t mode);
    // Starts a sequence: appended to the list, current, the time cursor at 0.
    CFXSequenceDefinition& StartSequence(const std::string& name);
    // Starts an effect texture: appended to the list and current.
    CFXTexture& StartTexture(const std::string& name);

    CFXSequenceDefinition* m_pCurSequence = nullptr;
    CFXTexture* m_pCurTexture = nullptr;
    CFXDefinition* m_pCurElement = nullptr;
    CFXQuadElement* m_pCurQuad = nullptr;
    CFXTraceDefinition* m_pCurTrace = nullptr;
    CFXLightElement* m_pCurLight = nullptr;
    CFXBlindDefinition* m_pCurBlind = nullptr;
    CFXExecuteElement* m_pCurExecute = nullptr;
    CFXRainDefinition* m_pCurRain = nullptr;
    CFXParticleSystemDefinition* m_pCurParticleSystem = nullptr;
    CFXMeshElement* m_pCurMesh = nullptr;
    CFXMeshDefinition* m_pCurPieceMesh = nullptr;
    float m_fTimeCursor = 0.0f;
    int32_t m_nContext = FXContextNone;
    int32_t m_nPendingRandom = 0;
    float m_afPendingRandom[3] = {};
    std::string m_asPendingFields[3];

private:
    void ClearElementSlots();

    CParticleSystemList m_aParticleSystems;
    std::unique_ptr<CFXDefinitionList> m_pRainList;
    std::unique_ptr<CFXDefinitionList> m_pBlindList;
    std::unique_ptr<CFXDefinitionList> m_pTraceList;
    CSequenceList m_aSequences;
    CTextureList m_aTextures;

public:
    // --- Java natives of FX (FXNatives.cpp, FXValueNatives.cpp) -------------------------------
    // Sequences and elements.
    static void JAVA_Texture(JNIEnv* env, jobject self, jstring name);
    static void JAVA_Sequence(JNIEnv* env, jobject self, jstring name);
    static void JAVA_Expl(JNIEnv* env, jobject self);
    static void JAVA_Light(JNIEnv* env, jobject self);
    static void JAVA_ExecuteFXTrace(JNIEnv* env, jobject self, jstring name);
    static void JAVA_ExecuteFXTraceDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_ExecuteFX(JNIEnv* env, jobject self, jstring name);
    static void JAVA_ExecuteFXDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_Delay(JNIEnv* env, jobject self, double milliseconds);
    static void JAVA_TowardsToCamera(JNIEnv* env, jobject self, int32_t flag);
    static void JAVA_TowardsToCameraDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_SymCoords(JNIEnv* env, jobject self, int32_t flag);
    static void JAVA_SymCoordsDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_Duration(JNIEnv* env, jobject self, double milliseconds);
    static void JAVA_DurationDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_LightRange(JNIEnv* env, jobject self, double range);
    static void JAVA_LightRangeDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_SeqDuration(JNIEnv* env, jobject self, double milliseconds);
    static void JAVA_SeqDurationDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_TextureRepeat(JNIEnv* env, jobject self, double repeat);
    static void JAVA_BlendMode(JNIEnv* env, jobject self, int32_t mode);
    static void JAVA_BlendModeDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_Repeat(JNIEnv* env, jobject self, double milliseconds);
    static void JAVA_RepeatDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_Mesh(JNIEnv* env, jobject self);
    static void JAVA_MeshFile(JNIEnv* env, jobject self, jstring file);
    static void JAVA_MeshFileDyn(JNIEnv* env, jobject self, jstring field);
    // Property values.
    static void JAVA_FXValue1(JNIEnv* env, jobject self, double a);
    static void JAVA_FXValue1Dyn(JNIEnv* env, jobject self, jstring a);
    static void JAVA_FXValue2(JNIEnv* env, jobject self, double a, double b);
    static void JAVA_FXValue2Dyn(JNIEnv* env, jobject self, jstring a, jstring b);
    static void JAVA_FXValue3(JNIEnv* env, jobject self, double a, double b, double c);
    static void JAVA_FXValue3Dyn(JNIEnv* env, jobject self, jstring a, jstring b, jstring c);
    static void JAVA_FXValue4(JNIEnv* env, jobject self, double a, double b, double c, double d);
    static void JAVA_FXValue4Dyn(JNIEnv* env, jobject self, jstring a, jstring b, jstring c, jstring d);
    static void JAVA_Position(JNIEnv* env, jobject self);
    static void JAVA_Offset(JNIEnv* env, jobject self);
    static void JAVA_Rotation(JNIEnv* env, jobject self);
    static void JAVA_Size(JNIEnv* env, jobject self);
    static void JAVA_Scale(JNIEnv* env, jobject self);
    static void JAVA_Alpha(JNIEnv* env, jobject self);
    static void JAVA_LightColor(JNIEnv* env, jobject self);
    static void JAVA_BlindColor(JNIEnv* env, jobject self);
    static void JAVA_RandomPosition(JNIEnv* env, jobject self);
    static void JAVA_RandomRotation(JNIEnv* env, jobject self);
    static void JAVA_RandomSize(JNIEnv* env, jobject self);
    static void JAVA_RandomAlpha(JNIEnv* env, jobject self);
    // Traces, blinds, rains and particle systems.
    static void JAVA_Trace(JNIEnv* env, jobject self, jstring name);
    static void JAVA_TraceClipped(JNIEnv* env, jobject self, jstring name);
    static void JAVA_Blind(JNIEnv* env, jobject self, jstring name);
    static void JAVA_Rain(JNIEnv* env, jobject self, jstring name);
    static void JAVA_Density(JNIEnv* env, jobject self, double density);
    static void JAVA_DensityDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_Speed(JNIEnv* env, jobject self, double speed);
    static void JAVA_SpeedDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_Direction(JNIEnv* env, jobject self, jobject vector);
    static void JAVA_DirectionDyn(JNIEnv* env, jobject self, jstring x, jstring y, jstring z);
    static void JAVA_DirVariation(JNIEnv* env, jobject self, jobject vector);
    static void JAVA_DirVariationDyn(JNIEnv* env, jobject self, jstring x, jstring y, jstring z);
    static void JAVA_BoxScaleFactor(JNIEnv* env, jobject self, jobject vector);
    static void JAVA_BoxScaleFactorDyn(JNIEnv* env, jobject self, jstring x, jstring y, jstring z);
    static void JAVA_ParticleSystem(JNIEnv* env, jobject self, jstring name);
    static void JAVA_EmiterSize(JNIEnv* env, jobject self, double minimum, double maximum);
    static void JAVA_EmiterSizeDyn(JNIEnv* env, jobject self, jstring minimum, jstring maximum);
    static void JAVA_EmiterLifeTime(JNIEnv* env, jobject self, double milliseconds);
    static void JAVA_EmiterLifeTimeDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_EmiterParticleCount(JNIEnv* env, jobject self, int32_t count);
    static void JAVA_EmiterParticleCountDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_EmiterContinuous(JNIEnv* env, jobject self, int32_t flag);
    static void JAVA_EmiterContinuousDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_ParticleLifeTime(JNIEnv* env, jobject self, double milliseconds);
    static void JAVA_ParticleLifeTimeDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_ParticleDirVariation(JNIEnv* env, jobject self, double minimum, double maximum);
    static void JAVA_ParticleDirVariationDyn(JNIEnv* env, jobject self, jstring minimum, jstring maximum);
    static void JAVA_ParticleMass(JNIEnv* env, jobject self, double mass);
    static void JAVA_ParticleMassDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_ParticleVelocity(JNIEnv* env, jobject self, double velocity);
    static void JAVA_ParticleVelocityDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_ParticleForce(JNIEnv* env, jobject self, jobject vector);
    static void JAVA_ParticleForceDyn(JNIEnv* env, jobject self, jstring x, jstring y, jstring z);
    static void JAVA_Particle(JNIEnv* env, jobject self, int32_t kind);
    static void JAVA_ParticleTrace(JNIEnv* env, jobject self, jstring name);
    static void JAVA_ParticleTraceDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_ParticleTail(JNIEnv* env, jobject self);
    static void JAVA_TailRepeat(JNIEnv* env, jobject self, double milliseconds);
    static void JAVA_TailRepeatDyn(JNIEnv* env, jobject self, jstring field);
    static void JAVA_MeshPieces(JNIEnv* env, jobject self, jobject vector);
};

// The engine's effect definitions (the engine record's), or null while there are none.
CFXGlobalManager* GetFXGlobalManager();

// The definitions as text, one line per definition, element and key, with every float also as
// its bits: what the effect classes built, for debugging and tests.
std::string DumpFXDefinitions(const CFXGlobalManager& manager);

// --- The run time of a level's effects ---------------------------------------------------------

class CBox;
class CFXPlacement;
class CGSObject;
class CMatrix4;
class CTransformNode;
class CTriangle;
template <class T> class CPagedArray;
class CFXExecSeqList;
class CFXTraceManager;
class CFXBlindManager;
class CFXRainManager;
class CFXParticleManager;
class CFXObject;
class CVector3;

// FX time: the game timer's running time in milliseconds (0 without a timer). A test installs
// its own clock (null puts the game timer back).
float FXNow();
void SetFXClock(float (*clock)());

// An object effects can follow (the world's control objects implement it). Each placement that
// follows it registers itself; when the object goes it calls Detach on each registered placement,
// taking it off its own list first, and each detached placement leaves the object alone.
class CFXParent
{
public:
    // The world matrix of the object (element -1) or of its mesh element; the object's own for an
    // element it does not have.
    virtual const CMatrix4& GetFXWorldMatrix(int32_t element) = 0;
    // The element an effect asked for by index or name (name first, letter case ignored): -1 for
    // objects without mesh elements and for names that match none.
    virtual int32_t FindFXElement(int32_t index, const char* name) = 0;
    virtual void AddFXPlacement(CFXPlacement* placement) = 0;
    virtual void RemoveFXPlacement(CFXPlacement* placement) = 0;
    // The object's transform node.
    virtual CTransformNode* GetFXTransform() = 0;
    // Whether the object is a mesh object (with elements effects may follow).
    virtual bool IsFXMeshObject() const = 0;

protected:
    ~CFXParent() = default;
};

// What a followed object calls, as it goes, for each placement it has taken off its list: the
// effect leaves its manager and is deleted (effects a manager does not keep stay, never touching
// the object again).
void DetachFXPlacement(CFXPlacement* placement);

// What the effects need of their level (the world implements it): segment traces for particles
// and the triangles under a decal.
class CFXWorld
{
public:
    virtual ~CFXWorld() = default;
    // The segment against terrain, objects (mask 0x2000) and trees; true with the hit's unit normal.
    virtual bool TraceFX(const CVector3& start, const CVector3& end, CVector3& normal) = 0;
    // Appends the triangles of the level's mesh objects and terrain overlapping the box.
    virtual void GatherFXTriangles(const CBox& box, CPagedArray<CTriangle>& triangles) = 0;
};

// A level's effect run time, made by Module.InitFXSystem and owned by the level: starts effects by
// definition name and keeps them in its sequence, trace, blind, rain and particle managers.
class CFXManager
{
public:
    // world may be null (no traces or decal triangles); the manager owns it.
    explicit CFXManager(std::unique_ptr<CFXWorld> world = nullptr);
    virtual ~CFXManager();
    CFXManager(const CFXManager&) = delete;
    CFXManager& operator=(const CFXManager&) = delete;

    // Starts a sequence by exact name; nothing without a placement and an object to follow.
    void ExecuteSeq(const std::string& name, const CMatrix4* placement, CFXParent* attachTo, int32_t boneIndex,
                    const char* boneName, CGSObject* starter);
    // -> the new trace's serial number; -1 without a placement or for an unknown name.
    int32_t ExecuteTrace(const std::string& name, const CMatrix4* placement, CFXParent* attachTo,
                         int32_t boneIndex, const char* boneName, CGSObject* starter);
    void ExecuteBlind(const std::string& name, double delay, CGSObject* starter);
    void ExecuteParticle(const std::string& name, const CMatrix4* placement, CFXParent* attachTo,
                         int32_t boneIndex, const char* boneName, CGSObject* starter);

    // -> true when a running trace had that number and is gone.
    bool DeleteTrace(int32_t serial);
    // The level's named rains, by exact name; an unknown name is reported on the console.
    void AddRain(const std::string& name, CGSObject* starter);
    void StartRain(const std::string& name, CGSObject* starter);
    void StopRain(const std::string& name);
    void SetRainDensity(const std::string& name, float density);
    void SetRainSpeed(const std::string& name, float speed);
    void SetRainDirection(const std::string& name, const CVector3& direction);
    void SetRainDirVariation(const std::string& name, const CVector3& variation);
    void SetRainBoxScaleFactor(const std::string& name, const CVector3& scale);
    void SetRainSize(const std::string& name, float width, float height);
    void SetRainAlpha(const std::string& name, float alpha);

    // Once per active view of the level, in this order, inside the level's drawing: the effect
    // managers' bookkeeping, the effects' motion, their drawing through the state cache.
    void UpdateManagers(CRenderStateCache& cache);
    void Update(CRenderStateCache& cache);
    void Render(CRenderStateCache& cache);

    CFXExecSeqList& Sequences() { return *m_pExecSeqList; }
    CFXTraceManager& Traces() { return *m_pTraceManager; }
    CFXBlindManager& Blinds() { return *m_pBlindManager; }
    CFXRainManager& Rains() { return *m_pRainManager; }
    CFXParticleManager& Particles() { return *m_pParticleManager; }
    CFXWorld* World() const { return m_pWorld.get(); }

    // The engine-wide switch of the effects' debug drawings (the console's "FXVisualisation"):
    // while on, Render draws each emitter's axes, rectangle and particles and the box of each
    // quad a sequence drew.
    static bool& DebugDrawingOn();

    // Filled by the visible sequences in UpdateManagers, emptied by Render.
    std::vector<CFXObject*> m_apDrawList;
    std::vector<CFXObject*> m_apCameraFacingList;

    // The effect runtime natives of GameObject and ControlObject are the world's (it owns the
    // objects they name); they reach the manager through the object's level.

private:
    // The debug drawings of the view, under its camera (Render's last step).
    void DrawDebugDrawings(CRenderStateCache& cache);

    std::unique_ptr<CFXWorld> m_pWorld;
    std::unique_ptr<CFXExecSeqList> m_pExecSeqList;
    std::unique_ptr<CFXTraceManager> m_pTraceManager;
    std::unique_ptr<CFXBlindManager> m_pBlindManager;
    std::unique_ptr<CFXRainManager> m_pRainManager;
    std::unique_ptr<CFXParticleManager> m_pParticleManager;
    float m_fTotalTime = 0.0f;
    float m_fUpdateTime = 0.0f;
    float m_fRenderTime = 0.0f;
    std::unique_ptr<class CFXTimings> m_pTimings;
};
