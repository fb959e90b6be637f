#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CParticleSystem;
class CScriptKeyword;

// Reads a ragdoll's definitions (".scr" syntax: global values, the particles of a biped in
// index order, their constraints) into a particle system. Lives only while the file is read.
//
// Numbers that are not finite are refused with a message naming the file (a line that needs
// them is skipped; a particle keeps its place with mass 0 and weight 1); a weight of 0 or less
// is replaced by 1 with a message, so no inverse mass is infinite; "IterCount" is held to
// 0..MaxIterations. "Gravity" is kept as read and changes nothing.
class ParticleParser
{
public:
    static constexpr const char* DefaultPath = "Data\\Meshes\\physics.scr";
    static constexpr int NameCount = 16;
    static constexpr int MaxIterations = 64;

    ParticleParser(std::string_view path, CParticleSystem& system) : m_sPath(path.substr(0, 255)), m_System(system) {}

    // Reads the file. A missing file adds nothing.
    void Parse();
    // The same over a script held in memory (the file's bytes).
    void ParseText(const void* data, size_t size);
    // The statements of a script already parsed.
    void Read(const CScriptKeyword* statements);

    // The index of a biped particle name (case matters), or -1.
    static int ParticleIndex(std::string_view name);
    // The name of an index, or "" outside the table.
    static const char* ParticleName(int index);

private:
    void ReadInitValues(const CScriptKeyword* block);
    void ReadParticles(const CScriptKeyword* block);
    void ReadConstraint(const CScriptKeyword& line);
    // The float argument i (0 when not typed float); false, with a message, when not finite.
    bool Float(const CScriptKeyword& line, size_t i, float& value) const;
    // The particle named by string argument i (macros expanded), or -1 with the error message.
    int Particle(const CScriptKeyword& line, size_t i) const;

    std::string m_sPath;
    CParticleSystem& m_System;
};
