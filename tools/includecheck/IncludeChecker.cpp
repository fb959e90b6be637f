/*
 * Checks the #include lines of a source tree against a configured order of folder layers, the
 * headers a folder makes public and the places where certain angle includes may stand. LoadConfig,
 * and LoadKnown if known problems are to be set apart, must run before Check, which walks the tree
 * and sends quoted includes to CheckQuoted and angle includes to CheckAngle. CheckQuoted also
 * gathers edges between folders, which CheckCycles searches once the files have been read.
 * Problems go through Report into the violations or the known list, and known entries that matched
 * nothing end up as stale.
 */
#include "IncludeChecker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// Splits at runs of whitespace, and a carriage return counts as such, so a config file with
// Windows line ends gives the same words.
std::vector<std::string> SplitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

std::string JoinWords(const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    for (const std::string& word : words)
    {
        if (!text.empty())
            text += separator;
        text += word;
    }
    return text;
}

// The comparison is case-sensitive, so "A.H" is passed over.
bool IsSourceFile(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".inl" || extension == ".cpp";
}

// The include of a preprocessor line: false when the line is not an #include.
bool ParseInclude(const std::string& line, std::string& path, bool& angle)
{
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#')
        return false;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0)
        return false;
    // Whatever follows the word must open a quote or an angle bracket. That turns away
    // #include_next, where an underscore comes next, and an include that names a macro.
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<'))
        return false;
    angle = line[i] == '<';
    const size_t end = line.find(angle ? '>' : '"', i + 1);
    if (end == std::string::npos)
        return false;
    path = line.substr(i + 1, end - i - 1);
    return true;
}

// Gives "ui" for "ui/UI.h" and an empty string for a path without a slash, which callers take to
// mean that the file lies in no folder.
std::string FirstComponent(const std::string& path)
{
    const size_t slash = path.find('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
} // namespace

bool MatchPattern(std::string_view pattern, std::string_view text)
{
    // Greedy match with one backtrack point: the last "*" seen.
    size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size())
    {
        // The star is tested before the literal comparison, so a star in the pattern is a wildcard
        // even where the text holds a star too.
        if (p < pattern.size() && pattern[p] == '*')
        {
            star = p++;
            resume = t;
        }
        else if (p < pattern.size() && pattern[p] == text[t])
        {
            ++p;
            ++t;
        }
        else if (star != std::string_view::npos)
        {
            // On a mismatch the last star swallows one more character and matching restarts behind
            // it. With "*.h" against "a.h.h", the first ".h" uses up the pattern too early, so the
            // star grows until it covers "a.h" and the final ".h" fits.
            p = star + 1;
            t = ++resume;
        }
        else
            return false;
    }
    // Stars left over match nothing, so "UI*" accepts "UI". Other leftover pattern characters make
    // the match fail.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Reads "layer", "public" and "only" lines and stops at the first one it can't use, leaving the
// reason in m_sError. What was read before the failure stays in the members.
bool CIncludeChecker::LoadConfig(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
    {
        m_sError = path + ": cannot be read";
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line))
    {
        ++lineNumber;
        // Cuts off a comment. Without a '#', find gives npos and substr keeps the whole line.
        const std::vector<std::string> words = SplitWords(line.substr(0, line.find('#')));
        if (words.empty())
            continue;
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if (words[0] == "layer" && words.size() >= 2)
        {
            std::vector<std::string> folders(words.begin() + 1, words.end());
            for (const std::string& folder : folders)
            {
                if (m_aLayerOf.count(folder))
                {
                    m_sError = where + folder + " is in the order twice";
                    return false;
                }
                // The layer's number is the count of layers before it, so the first "layer" line
                // is 0, the lowest, and folders on one line share a number. The line is pushed
                // only after its folders are numbered.
                m_aLayerOf[folder] = int(m_aasLayers.size());
            }
            m_aasLayers.push_back(folders);
        }
        else if (words[0] == "public" && words.size() >= 2)
        {
            // Several "public" lines for one folder add up, and a line with no headers still
            // creates an entry, with an empty list.
            std::vector<std::string>& headers = m_aPublic[words[1]];
            headers.insert(headers.end(), words.begin() + 2, words.end());
        }
        else if (words[0] == "only" && words.size() >= 3)
            m_aRestrictions.push_back({words[1], std::vector<std::string>(words.begin() + 2, words.end())});
        else
        {
            m_sError = where + "not understood: " + line;
            return false;
        }
    }
    // Checked after the whole file is read, so a "public" line may stand before the "layer" line
    // that names its folder.
    for (const auto& [folder, headers] : m_aPublic)
    {
        if (!m_aLayerOf.count(folder))
        {
            m_sError = path + ": public headers of " + folder + ", which is not in the order";
            return false;
        }
    }
    if (m_aasLayers.empty())
    {
        m_sError = path + ": no layer order";
        return false;
    }
    return true;
}

// Loads the keys of accepted problems, one a line, in the form Report builds:
// "src/ui/Menu.cpp:game/World.h". A file that can't be opened yields no lines and counts as an
// empty list, not as a failure.
bool CIncludeChecker::LoadKnown(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const size_t end = line.find_last_not_of(" \t");
        m_asKnownLines.insert(line.substr(start, end - start + 1));
    }
    return true;
}

// A larger number means a higher layer, and -1 means the folder is not in the order.
int CIncludeChecker::LayerOf(const std::string& folder) const
{
    const auto found = m_aLayerOf.find(folder);
    return found == m_aLayerOf.end() ? -1 : found->second;
}

// The header is its path below the folder. A star also crosses slashes, so "*.h" makes
// "detail/Part.h" public as well.
bool CIncludeChecker::IsPublic(const std::string& folder, const std::string& header) const
{
    const auto found = m_aPublic.find(folder);
    if (found == m_aPublic.end())
        return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const std::string& pattern) { return MatchPattern(pattern, header); });
}

// Turns an include into its top folder under the root and the header's path below that. An include
// that names a known folder is accepted even if no such file exists, so the layer rules still
// apply to it. False means that it leads to no folder of the tree, as with a header directly in
// the root.
bool CIncludeChecker::Resolve(const std::string& root, const std::string& fileDir, const std::string& include,
                              std::string& folder, std::string& header) const
{
    std::string relative;
    std::error_code error;
    // As the compiler looks: beside the including file first, then on the tree's include path.
    const fs::path beside = (fs::path(fileDir) / include).lexically_normal();
    // A purely textual comparison, which works because Check passes a canonical root and file
    // folders found beneath it. A result starting with ".." lies outside the tree.
    const fs::path besideRelative = beside.lexically_relative(root);
    if (fs::is_regular_file(beside, error) && !besideRelative.empty() && *besideRelative.begin() != "..")
        relative = besideRelative.generic_string();
    else if (fs::is_regular_file(fs::path(root) / include, error) || LayerOf(FirstComponent(include)) >= 0)
        relative = fs::path(include).lexically_normal().generic_string();
    folder = FirstComponent(relative);
    if (folder.empty() || folder == "..")
        return false;
    // Skips the folder and its slash: "ui/detail/Part.h" gives "detail/Part.h".
    header = relative.substr(folder.size() + 1);
    return true;
}

void CIncludeChecker::Report(const SInclude& include, const std::string& text)
{
    // The key leaves out the line number, so a known entry still matches after the include moves
    // within its file, and it covers repeats of that include there.
    const std::string key = include.m_sFile + ":" + include.m_sPath;
    const std::string line = include.m_sFile + ":" + std::to_string(include.m_iLine) + ": " + text;
    if (m_asKnownLines.count(key))
    {
        m_asKnownSeen.insert(key);
        m_asKnown.push_back(line);
    }
    else
        m_asViolations.push_back(line);
}

// Includes within one folder are free. Otherwise the target must not be in a higher layer, and its
// header must be public. Folders of the same layer may include each other, which is why cycles
// need their own check.
void CIncludeChecker::CheckQuoted(const std::string& root, const std::string& fileDir, const std::string& folder,
                                  const SInclude& include)
{
    std::string target, header;
    if (!Resolve(root, fileDir, include.m_sPath, target, header) || target == folder)
        return;
    const int ownLayer = LayerOf(folder);
    const int targetLayer = LayerOf(target);
    if (ownLayer < 0 || targetLayer < 0)
        return;  // reported once for the folder

    std::string problem;
    if (targetLayer > ownLayer)
        problem = "includes " + include.m_sPath + ": " + target + " is above " + folder + " in the layer order";
    else if (!IsPublic(target, header))
    {
        const auto found = m_aPublic.find(target);
        const std::string publicList = found == m_aPublic.end() ? "none" : JoinWords(found->second, ", ");
        problem = "includes " + include.m_sPath + ", a private header of " + target + " (public: " + publicList + ")";
    }
    const std::string key = include.m_sFile + ":" + include.m_sPath;
    // A known problem adds no edge, so it can't come back as part of a cycle. For two folders
    // try_emplace keeps the first include found, which the cycle report later quotes.
    if (problem.empty() || !m_asKnownLines.count(key))
        m_aEdges[folder].try_emplace(target, SEdge{include.m_sFile, include.m_iLine, include.m_sPath});
    if (!problem.empty())
        Report(include, problem);
}

// The first restriction whose pattern fits decides alone, so the order of the "only" lines
// matters. An include that fits none is allowed.
void CIncludeChecker::CheckAngle(const std::string& folder, const std::string& fileName, const SInclude& include)
{
    for (const SRestriction& restriction : m_aRestrictions)
    {
        if (!MatchPattern(restriction.m_sPattern, include.m_sPath))
            continue;
        for (const std::string& place : restriction.m_asPlaces)
        {
            // A place with a star or a dot is matched against the bare file name, and others must
            // equal the folder's name.
            const bool isFilePattern = place.find_first_of("*.") != std::string::npos;
            if (isFilePattern ? MatchPattern(place, fileName) : place == folder)
                return;
        }
        Report(include, "includes <" + include.m_sPath + ">, which only " + JoinWords(restriction.m_asPlaces, ", ") +
                            " may include");
        return;
    }
}

void CIncludeChecker::CheckCycles()
{
    // Tarjan's strongly connected components over the folder graph; one cycle reported for each
    // component of more than one folder.
    std::map<std::string, int> index, lowLink;
    std::set<std::string> onStack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> components;
    int counter = 0;

    // The lambda gets itself as a parameter because it can't name itself while its type is being
    // deduced.
    auto connect = [&](auto& self, const std::string& folder) -> void {
        index[folder] = lowLink[folder] = counter++;
        stack.push_back(folder);
        onStack.insert(folder);
        for (const auto& [target, edge] : m_aEdges[folder])
        {
            if (!index.count(target))
            {
                self(self, target);
                lowLink[folder] = std::min(lowLink[folder], lowLink[target]);
            }
            else if (onStack.count(target))
                lowLink[folder] = std::min(lowLink[folder], index[target]);
        }
        // No folder reachable from here leads back to an earlier one on the stack, so everything
        // down to this folder forms one component.
        if (lowLink[folder] == index[folder])
        {
            std::vector<std::string> component;
            std::string member;
            do
            {
                member = stack.back();
                stack.pop_back();
                onStack.erase(member);
                component.push_back(member);
            } while (member != folder);
            // A single folder is no cycle, since CheckQuoted records no edge from a folder to
            // itself.
            if (component.size() > 1)
                components.push_back(component);
        }
    };
    // The names are copied first because connect looks up m_aEdges[folder], which adds an empty
    // entry for a folder without outgoing edges and would grow the map during the loop.
    std::vector<std::string> folders;
    for (const auto& [folder, targets] : m_aEdges)
        folders.push_back(folder);
    for (const std::string& folder : folders)
        if (!index.count(folder))
            connect(connect, folder);

    for (std::vector<std::string>& component : components)
    {
        // Sorting fixes the starting folder, so the report doesn't depend on the order of the
        // search.
        std::sort(component.begin(), component.end());
        const std::set<std::string> members(component.begin(), component.end());
        // Shortest way round from the first folder back to itself, inside the component.
        const std::string& start = component.front();
        std::map<std::string, std::string> cameFrom;
        std::vector<std::string> queue = {start};
        std::string last;
        for (size_t head = 0; head < queue.size() && last.empty(); ++head)
        {
            for (const auto& [target, edge] : m_aEdges[queue[head]])
            {
                if (!members.count(target))
                    continue;
                if (target == start)
                {
                    last = queue[head];
                    break;
                }
                if (!cameFrom.count(target))
                {
                    cameFrom[target] = queue[head];
                    queue.push_back(target);
                }
            }
        }
        // Walks back from the last folder to the start. For a -> b -> c -> a, last is c, the walk
        // gives c, b, a, and reversing and closing it gives a, b, c, a.
        std::vector<std::string> path = {last};
        while (path.back() != start)
            path.push_back(cameFrom[path.back()]);
        std::reverse(path.begin(), path.end());
        path.push_back(start);

        std::vector<std::string> others;
        // Stops one edge short, because the closing edge heads the message.
        for (size_t i = 0; i + 2 < path.size(); ++i)
        {
            const SEdge& edge = m_aEdges[path[i]][path[i + 1]];
            others.push_back(edge.m_sFile + ":" + std::to_string(edge.m_iLine) + " includes " + edge.m_sPath);
        }
        const SEdge& closing = m_aEdges[last][start];
        m_asViolations.push_back(closing.m_sFile + ":" + std::to_string(closing.m_iLine) + ": includes " +
                                 closing.m_sPath + ", closing the cycle " + JoinWords(path, " -> ") + " (" +
                                 JoinWords(others, "; ") + ")");
    }
}

// Returns false only if the root is not a folder. Violations still give true, so the caller has to
// look at the lists. Results are appended to the members, not reset.
bool CIncludeChecker::Check(const std::string& rootPath)
{
    std::error_code error;
    const fs::path root = fs::weakly_canonical(rootPath, error);
    if (error || !fs::is_directory(root, error))
    {
        m_sError = rootPath + ": not a folder";
        return false;
    }
    m_sTreeName = root.filename().generic_string();

    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error))
        if (entry.is_directory())
            folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& folder : folders)
    {
        const std::string name = folder.filename().generic_string();
        if (LayerOf(name) < 0)
            m_asViolations.push_back(m_sTreeName + "/" + name + ": the folder is not in the layer order");
    }

    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root, error))
        if (entry.is_regular_file() && IsSourceFile(entry.path()))
            files.push_back(entry.path());
    // Directory iteration has no fixed order. Sorting keeps the reports, and the include kept for
    // an edge, the same from run to run.
    std::sort(files.begin(), files.end());

    for (const fs::path& path : files)
    {
        const fs::path relative = path.lexically_relative(root);
        const std::string folder = FirstComponent(relative.generic_string());
        if (folder.empty())
            continue;  // a file beside the folders belongs to none
        ++m_iFileCount;
        const std::string reported = m_sTreeName + "/" + relative.generic_string();
        const std::string fileDir = path.parent_path().string();
        std::ifstream file(path);
        std::string line;
        int lineNumber = 0;
        while (std::getline(file, line))
        {
            ++lineNumber;
            SInclude include{reported, lineNumber, {}, false};
            if (!ParseInclude(line, include.m_sPath, include.m_bAngle))
                continue;
            if (include.m_bAngle)
                CheckAngle(folder, path.filename().string(), include);
            else
                CheckQuoted(root.string(), fileDir, folder, include);
        }
    }
    // Needs the edges of all files, so it comes after the loop.
    CheckCycles();

    // Keys that no problem matched in this run are listed as stale, so they can be taken out of
    // the known list.
    for (const std::string& key : m_asKnownLines)
        if (!m_asKnownSeen.count(key))
            m_asStale.push_back(key);
    return true;
}
