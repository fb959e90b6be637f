#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Checks every #include of a source tree against the written layer order (see src/layers.txt
// and docs/architecture.md). The tree's first-level folders are the libraries; a file belongs to
// the folder it is in. Reported, one line each ("file:line: what and why"):
//   - an include of a header of a folder above the file's own in the order;
//   - an include of another folder's header that is not one of that folder's public headers;
//   - a cycle between folders (possible only between folders of one layer);
//   - an angle-bracket include kept to some places ("only" lines: OS headers to platform, JNI
//     to script and the natives' glue) found anywhere else;
//   - a folder that is not in the order.
// Lines of the known list ("file:include") are tolerated and reported as known; known lines
// that no longer occur are reported as stale. Only the rest makes the check fail.
class CIncludeChecker
{
public:
    // Reads the layer file. false, with the reason in GetError(), when it cannot be read or a
    // line is not understood.
    bool LoadConfig(const std::string& path);
    // Reads the known list: one "file:include" a line; blank lines and "#" comments skipped.
    // A missing file reads as empty.
    bool LoadKnown(const std::string& path);
    // Checks every .h, .hpp, .inl and .cpp file below root. Files are named relative to root's
    // parent ("src/world/Level.h" for root ".../src"). false when root is not a folder.
    bool Check(const std::string& root);

    const std::vector<std::string>& GetViolations() const { return m_asViolations; }
    const std::vector<std::string>& GetKnown() const { return m_asKnown; }
    const std::vector<std::string>& GetStale() const { return m_asStale; }
    int GetFileCount() const { return m_iFileCount; }
    const std::string& GetError() const { return m_sError; }

private:
    struct SInclude
    {
        std::string m_sFile;  // as reported
        int m_iLine;
        std::string m_sPath;  // as written between the quotes or brackets
        bool m_bAngle;
    };
    struct SRestriction
    {
        std::string m_sPattern;                 // include path pattern ("*" any text)
        std::vector<std::string> m_asPlaces;    // folders, or file-name patterns when they hold "*" or "."
    };
    struct SEdge
    {
        std::string m_sFile;
        int m_iLine;
        std::string m_sPath;
    };

    int LayerOf(const std::string& folder) const;
    bool IsPublic(const std::string& folder, const std::string& header) const;
    // The folder and folder-relative path of a quoted include, or false when it names nothing
    // inside the tree.
    bool Resolve(const std::string& root, const std::string& fileFolderPath, const std::string& include,
                 std::string& folder, std::string& header) const;
    void CheckQuoted(const std::string& root, const std::string& relativeDir, const std::string& folder,
                     const SInclude& include);
    void CheckAngle(const std::string& folder, const std::string& fileName, const SInclude& include);
    void CheckCycles();
    // Records a finding: known when the file and include are on the known list.
    void Report(const SInclude& include, const std::string& text);

    std::vector<std::vector<std::string>> m_aasLayers;
    std::map<std::string, int> m_aLayerOf;
    std::map<std::string, std::vector<std::string>> m_aPublic;
    std::vector<SRestriction> m_aRestrictions;
    std::set<std::string> m_asKnownLines;
    std::set<std::string> m_asKnownSeen;
    std::map<std::string, std::map<std::string, SEdge>> m_aEdges;  // folder -> folder it includes -> first include
    std::string m_sTreeName;
    std::vector<std::string> m_asViolations;
    std::vector<std::string> m_asKnown;
    std::vector<std::string> m_asStale;
    int m_iFileCount = 0;
    std::string m_sError;
};

// Simple wildcard match: "*" stands for any text, everything else for itself.
bool MatchPattern(std::string_view pattern, std::string_view text);
