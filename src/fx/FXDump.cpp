// The definitions as text: one line per definition and per property that differs from its
// default, every float as its value and its bits, so that two builds can be compared exactly.
#include "fx/FX.h"

#include "fx/FXBlindDefinition.h"
#include "fx/FXExecuteElement.h"
#include "fx/FXLightElement.h"
#include "fx/FXMeshElement.h"
#include "fx/FXParticleSystemDefinition.h"
#include "fx/FXQuadElement.h"
#include "fx/FXRainDefinition.h"
#include "fx/FXSequenceDefinition.h"
#include "fx/FXTexture.h"

#include <cstdio>
#include <cstring>

namespace
{
// Collects the dump in m_sText. Line does the appending for the other methods, which format a
// piece of text and hand it over with a nesting depth. Element picks the printer for an element by
// its type id; System and List print the top-level entries and pass their parts down to it.
class CDump
{
public:
    std::string m_sText;

    // "1.5(3fc00000)"
    static std::string F(float value)
    {
        uint32_t bits;
        // Copying the bytes reads the bit pattern without breaking the aliasing rules that a
        // pointer cast would violate.
        std::memcpy(&bits, &value, sizeof bits);
        char text[48];
        // Nine significant digits are enough to tell any two different finite floats apart, and
        // the bits also separate NaNs that print alike. An infinite inverse, as a zero duration
        // gives, appears as inf(7f800000). The longest result fits easily in 48 characters.
        std::snprintf(text, sizeof text, "%.9g(%08x)", double(value), bits);
        return text;
    }
    static std::string V(const CVector3& v) { return F(v.x) + " " + F(v.y) + " " + F(v.z); }

    void Line(int depth, const std::string& text)
    {
        // Two spaces per level, so depth 2 indents by four. The depth must not be negative: the
        // cast to size_t would turn it into a huge count.
        m_sText.append(size_t(depth) * 2, ' ');
        m_sText += text;
        m_sText += '\n';
    }

    // An empty track prints nothing, so a missing line means no keys. Otherwise all values share
    // one line, for example "alpha keys 2: 0(00000000) 1(3f800000)".
    void Keys(int depth, const char* name, const CFXFloatKeys& keys)
    {
        if (keys.GetCount() == 0)
            return;
        std::string text = std::string(name) + " keys " + std::to_string(keys.GetCount()) + ":";
        for (int32_t i = 0; i < keys.GetCount(); ++i)
            text += " " + F(keys[i]);
        Line(depth, text);
    }

    void Keys(int depth, const char* name, const CFXVectorKeys& keys)
    {
        if (keys.GetCount() == 0)
            return;
        // Unlike float keys, each vector gets a line of its own one level deeper, so a changed key
        // shows up as one changed line.
        Line(depth, std::string(name) + " keys " + std::to_string(keys.GetCount()) + ":");
        for (int32_t i = 0; i < keys.GetCount(); ++i)
            Line(depth + 1, V(keys[i]));
    }

    // Prints the field names as the definition holds them, without looking them up in a Java
    // class, so a name that no class declares still appears. N comes from the binding's type,
    // which keeps the loop within the name array.
    template <int N> void Binding(int depth, const char* name, const CFXBinding<N>& binding)
    {
        if (!binding.m_bBound)
            return;
        std::string text = std::string(name) + " bound to";
        for (int i = 0; i < N; ++i)
            text += " \"" + binding.m_asField[i] + "\"";
        Line(depth, text);
    }

    // Writes the heading shared by the element printers, then the base properties one level
    // deeper. The kind label comes from the caller while the hexadecimal id comes from the object,
    // for example "blind 0xA009".
    void Definition(int depth, const char* kind, const CFXDefinition& definition)
    {
        char type[16];
        std::snprintf(type, sizeof type, "0x%04X", unsigned(definition.GetTypeId()));
        // An unnamed element leaves out the quotes altogether. A definition that does not repeat
        // holds FLT_MAX, which shows as 3.40282347e+38(7f7fffff).
        Line(depth, std::string(kind) + " " + type + (definition.m_sName.empty() ? "" : " \"" + definition.m_sName + "\"") +
                        " start " + F(definition.m_fStart) + " duration " + F(definition.m_fDuration) + " inverse " +
                        F(definition.m_fInverseDuration) + " repeat " + F(definition.m_fRepeat));
        Binding(depth + 1, "repeat", definition.m_RepeatBinding);
        Binding(depth + 1, "duration", definition.m_DurationBinding);
        // Stored order is kept because GetTexture selects by index; two definitions with the same
        // textures in another order therefore dump differently.
        for (const CFXTexture* texture : definition.m_apTextures)
            Line(depth + 1, "texture \"" + texture->m_sName + "\"");
    }

    // Serves quads, traces and particle tails, told apart by the label passed in. The depth is
    // raised after the heading so that the remaining lines nest below it.
    void Quad(int depth, const char* kind, const CFXQuadElement& quad)
    {
        Definition(depth, kind, quad);
        ++depth;
        Line(depth, "texture repeat " + F(quad.m_fTextureRepeat) + " symmetric " + std::to_string(quad.m_bSymCoords) +
                        " towards camera " + std::to_string(quad.m_bTowardsCamera) + " blend " +
                        std::to_string(quad.m_iBlendMode));
        Keys(depth, "width", quad.m_Width);
        Keys(depth, "height", quad.m_Height);
        Keys(depth, "position", quad.m_Position);
        Keys(depth, "offset", quad.m_Offset);
        Keys(depth, "rotation", quad.m_Rotation);
        Keys(depth, "alpha", quad.m_Alpha);
        Line(depth, "box " + V(quad.m_vBoxMin) + " to " + V(quad.m_vBoxMax));
        // The random arrays are shared: slots 0 and 1 hold the size range and slot 2 the alpha
        // range. Each range is printed only under its own flag, so an unused slot does not show up
        // as a difference.
        if (quad.m_bRandomSize)
            Line(depth, "random size " + F(quad.m_afRandomMin[0]) + " " + F(quad.m_afRandomMin[1]) + " to " +
                            F(quad.m_afRandomMax[0]) + " " + F(quad.m_afRandomMax[1]));
        if (quad.m_bRandomAlpha)
            Line(depth, "random alpha " + F(quad.m_afRandomMin[2]) + " to " + F(quad.m_afRandomMax[2]));
        if (quad.m_bRandomPosition)
            Line(depth, "random position " + V(quad.m_vRandomPositionMin) + " to " + V(quad.m_vRandomPositionMax));
        if (quad.m_bRandomRotation)
            Line(depth, "random rotation " + V(quad.m_vRandomRotationMin) + " to " + V(quad.m_vRandomRotationMax));
        // Bindings are printed apart from the values above, so a bound property shows both its
        // field names and the definition's own value, which is used when no field resolves.
        Binding(depth, "symmetric", quad.m_SymCoordsBinding);
        Binding(depth, "towards camera", quad.m_TowardsCameraBinding);
        Binding(depth, "size", quad.m_SizeBinding);
        Binding(depth, "position", quad.m_PositionBinding);
        Binding(depth, "offset", quad.m_OffsetBinding);
        Binding(depth, "rotation", quad.m_RotationBinding);
        Binding(depth, "alpha", quad.m_AlphaBinding);
        Binding(depth, "blend", quad.m_BlendModeBinding);
        Binding(depth, "random position", quad.m_RandomPositionBinding);
        Binding(depth, "random rotation", quad.m_RandomRotationBinding);
        Binding(depth, "random size", quad.m_RandomSizeBinding);
        Binding(depth, "random alpha", quad.m_RandomAlphaBinding);
        // The type id guards the downcast, since only a trace has m_bClipped. It is the id that
        // counts, not the label, so a tail carrying this id gets the line too.
        if (quad.GetTypeId() == FXTypeTrace)
            Line(depth, "clipped " + std::to_string(static_cast<const CFXTraceDefinition&>(quad).m_bClipped));
    }

    // Handles plain meshes and piece meshes: the common part comes first, and the piece data
    // follows only for the latter.
    void Mesh(int depth, const char* kind, const CFXMeshElement& mesh)
    {
        Definition(depth, kind, mesh);
        ++depth;
        if (!mesh.m_sMeshFile.empty())
            Line(depth, "file \"" + mesh.m_sMeshFile + "\"");
        Keys(depth, "scale", mesh.m_Scale);
        Keys(depth, "position", mesh.m_Position);
        Keys(depth, "rotation", mesh.m_Rotation);
        Binding(depth, "file", mesh.m_MeshFileBinding);
        Binding(depth, "scale", mesh.m_ScaleBinding);
        Binding(depth, "position", mesh.m_PositionBinding);
        Binding(depth, "rotation", mesh.m_RotationBinding);
        // Plain meshes must leave here, because the cast below is valid only for an object that
        // really is a CFXMeshDefinition.
        if (mesh.GetTypeId() != FXTypePieceMesh)
            return;
        const auto& pieces = static_cast<const CFXMeshDefinition&>(mesh);
        Line(depth, "grid " + F(pieces.m_afGrid[0]) + " " + F(pieces.m_afGrid[1]) + " " + F(pieces.m_afGrid[2]) +
                        " pieces " + std::to_string(pieces.m_iPieceCount) + " loaded " +
                        std::to_string(pieces.m_bLoaded));
    }

    // Selects the printer by the stored type id and casts without a runtime check, so the id set
    // by a class must match its real type. A new element type needs its own case to have more than
    // its base properties printed.
    void Element(int depth, const CFXDefinition& element)
    {
        switch (element.GetTypeId())
        {
        case FXTypeQuad:
            return Quad(depth, "quad", static_cast<const CFXQuadElement&>(element));
        case FXTypeTrace:
            // A trace takes the quad path with its own label; Quad adds the trace-only line
            // itself.
            return Quad(depth, "trace", static_cast<const CFXQuadElement&>(element));
        case FXTypeMesh:
            return Mesh(depth, "mesh", static_cast<const CFXMeshElement&>(element));
        case FXTypePieceMesh:
            return Mesh(depth, "mesh pieces", static_cast<const CFXMeshElement&>(element));
        case FXTypeLight:
        {
            const auto& light = static_cast<const CFXLightElement&>(element);
            Definition(depth, "light", light);
            Keys(depth + 1, "position", light.m_Position);
            Keys(depth + 1, "colour", light.m_Colour);
            // Range is a single value without a key track, so it is printed unconditionally, even
            // at its default.
            Line(depth + 1, "range " + F(light.m_fRange));
            Binding(depth + 1, "position", light.m_PositionBinding);
            Binding(depth + 1, "colour", light.m_ColourBinding);
            Binding(depth + 1, "range", light.m_RangeBinding);
            return;
        }
        case FXTypeExecute:
        {
            const auto& execute = static_cast<const CFXExecuteElement&>(element);
            Definition(depth, "execute", execute);
            // Any mode other than StartsTrace is printed as "sequence".
            Line(depth + 1, std::string(execute.m_iMode == CFXExecuteElement::StartsTrace ? "trace" : "sequence") +
                                " \"" + execute.m_sTarget + "\"");
            Binding(depth + 1, "target", execute.m_TargetBinding);
            return;
        }
        case FXTypeBlind:
        {
            const auto& blind = static_cast<const CFXBlindDefinition&>(element);
            Definition(depth, "blind", blind);
            Keys(depth + 1, "colour", blind.m_Colour);
            Keys(depth + 1, "alpha", blind.m_Alpha);
            // This one binding names four fields, red, green, blue and alpha, which is why alpha
            // has keys above but no binding line of its own.
            Binding(depth + 1, "colour", blind.m_ColourBinding);
            return;
        }
        case FXTypeRain:
        {
            const auto& rain = static_cast<const CFXRainDefinition&>(element);
            Definition(depth, "rain", rain);
            // The rain values printed here are plain numbers rather than key tracks, so both value
            // lines always appear.
            Line(depth + 1, "drops " + F(rain.m_afDropSize[0]) + " " + F(rain.m_afDropSize[1]) + " density " +
                                F(rain.m_fDensity) + " speed " + F(rain.m_fSpeed) + " alpha " + F(rain.m_fAlpha));
            Line(depth + 1, "direction " + V(rain.m_vDirection) + " variation " + V(rain.m_vDirVariation) + " box " +
                                V(rain.m_vBoxScale));
            Binding(depth + 1, "drops", rain.m_DropSizeBinding);
            Binding(depth + 1, "density", rain.m_DensityBinding);
            Binding(depth + 1, "direction", rain.m_DirectionBinding);
            Binding(depth + 1, "variation", rain.m_DirVariationBinding);
            Binding(depth + 1, "box", rain.m_BoxScaleBinding);
            Binding(depth + 1, "speed", rain.m_SpeedBinding);
            Binding(depth + 1, "alpha", rain.m_AlphaBinding);
            return;
        }
        default:
            // An id without a case still yields the base properties, and the hexadecimal id in the
            // heading identifies it, for example "element 0xA000".
            return Definition(depth, "element", element);
        }
    }

    void System(const CFXParticleSystemDefinition& system)
    {
        // Writes its own heading instead of calling Definition, so a system's dump shows no type
        // id, start or repeat.
        Line(0, "particle system \"" + system.m_sName + "\" kind " + std::to_string(system.m_iParticleKind) + " count " +
                    std::to_string(system.m_iParticleCount) + " continuous " + std::to_string(system.m_bContinuous));
        Line(1, "life " + F(system.m_fParticleLifeTime) + " emitter life " + F(system.m_fEmitterLifeTime) +
                    " emitter size " + F(system.m_afEmitterSize[0]) + " " + F(system.m_afEmitterSize[1]));
        Line(1, "mass " + F(system.m_fParticleMass) + " velocity " + F(system.m_fParticleVelocity) + " variation " +
                    F(system.m_afDirVariation[0]) + " " + F(system.m_afDirVariation[1]) + " force " + V(system.m_vForce));
        if (!system.m_sParticleTrace.empty())
            Line(1, "trace \"" + system.m_sParticleTrace + "\"");
        Line(1, "tail repeat " + F(system.m_fTailRepeat));
        Binding(1, "count", system.m_ParticleCountBinding);
        Binding(1, "mass", system.m_ParticleMassBinding);
        Binding(1, "velocity", system.m_ParticleVelocityBinding);
        Binding(1, "variation", system.m_DirVariationBinding);
        Binding(1, "life", system.m_ParticleLifeTimeBinding);
        Binding(1, "emitter life", system.m_EmitterLifeTimeBinding);
        Binding(1, "continuous", system.m_ContinuousBinding);
        Binding(1, "emitter size", system.m_EmitterSizeBinding);
        Binding(1, "force", system.m_ForceBinding);
        Binding(1, "trace", system.m_ParticleTraceBinding);
        Binding(1, "tail repeat", system.m_TailRepeatBinding);
        // Each of the three particle pointers may be null and is tested separately; those that are
        // set are printed one level below the system.
        if (system.m_pQuadParticle)
            Element(1, *system.m_pQuadParticle);
        if (system.m_pMeshParticle)
            Element(1, *system.m_pMeshParticle);
        if (system.m_pPieceMeshParticle)
            Element(1, *system.m_pPieceMeshParticle);
        // Calls Quad directly because Element would label the tail by its type id and hide its
        // role.
        if (system.m_pTail)
            Quad(1, "tail", *system.m_pTail);
    }

    // Prints both real sequences and the plain lists that reuse the same class. With timed false,
    // the duration, box, centre, radius and duration binding are left out and only the name, the
    // count and the elements remain.
    void List(const CFXSequenceDefinition& sequence, bool timed)
    {
        std::string text = std::string(timed ? "sequence" : "list") + " \"" + sequence.m_sName + "\" elements " +
                           std::to_string(sequence.m_apElements.size());
        if (timed)
            text += " duration " + F(sequence.m_fDuration) + " inverse " + F(sequence.m_fInverseDuration);
        Line(0, text);
        if (timed)
        {
            // The six box values are two corners: the first three numbers, then the last three.
            Line(1, "box " + F(sequence.m_afBox[0]) + " " + F(sequence.m_afBox[1]) + " " + F(sequence.m_afBox[2]) +
                        " to " + F(sequence.m_afBox[3]) + " " + F(sequence.m_afBox[4]) + " " + F(sequence.m_afBox[5]));
            Line(1, "centre " + V(sequence.m_vCentre) + " radius " + F(sequence.m_fRadius));
            Binding(1, "duration", sequence.m_DurationBinding);
        }
        // Elements appear in stored order at depth 1, so their own properties land at depth 2.
        for (const auto& element : sequence.m_apElements)
            Element(1, *element);
    }
};
}  // namespace

// Walks the manager's collections in a fixed order: textures, sequences, trace, blind and rain
// lists, then particle systems. Within each collection the stored order is kept, so two dumps
// match only if their definitions are also held in the same order.
std::string DumpFXDefinitions(const CFXGlobalManager& manager)
{
    CDump dump;
    for (const auto& texture : manager.GetTextures())
    {
        dump.Line(0, "texture \"" + texture->m_sName + "\" file \"" + texture->m_sFile + "\" size " +
                         std::to_string(texture->m_iWidth) + " x " + std::to_string(texture->m_iHeight) + " frames " +
                         std::to_string(texture->m_aFrames.size()));
        // Frames follow in index order, each as left, top, right, bottom.
        for (const CFXTexture::SFrame& frame : texture->m_aFrames)
            dump.Line(1, "frame " + CDump::F(frame.m_fLeft) + " " + CDump::F(frame.m_fTop) + " " +
                             CDump::F(frame.m_fRight) + " " + CDump::F(frame.m_fBottom));
    }
    for (const auto& sequence : manager.GetSequences())
        dump.List(*sequence, true);
    // These three are containers of named definitions, so they are dumped untimed.
    dump.List(manager.GetTraceList(), false);
    dump.List(manager.GetBlindList(), false);
    dump.List(manager.GetRainList(), false);
    for (const auto& system : manager.GetParticleSystems())
        dump.System(*system);
    return dump.m_sText;
}
