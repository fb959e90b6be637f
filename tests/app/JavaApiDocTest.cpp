// The Java API reference the build writes lists what the registrars register, read back from the
// file: every native of every class with its signature, and every handler binding; and every
// member of every engine class that javap finds in the compiled classes, each with its line.
#include "app/EngineRegistrars.h"
#include "platform/Process.h"
#include "script/HandlerBindings.h"
#include "script/ScriptManager.h"

#include "TestEngine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
std::string ReadReference()
{
    std::ifstream file(BinaryDir() + "/docs/JavaAPI.md");
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// A markdown table row's cells, trimmed (an escaped "\|" stays inside its cell).
std::vector<std::string> Cells(const std::string& row)
{
    std::vector<std::string> cells;
    std::string cell;
    for (size_t at = 1; at < row.size(); ++at)
    {
        if (row[at] == '|' && row[at - 1] != '\\')
        {
            const size_t first = cell.find_first_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
            cell.clear();
        }
        else
            cell += row[at];
    }
    return cells;
}

// The member's name in a declaration as the reference or javap writes it: the word before "(",
// else the last word before " = " or ";".
std::string MemberName(std::string declaration)
{
    declaration.erase(std::remove(declaration.begin(), declaration.end(), '`'), declaration.end());
    size_t end = declaration.find('(');
    if (end == std::string::npos)
        end = std::min(declaration.find(" = "), declaration.find(';'));
    declaration = declaration.substr(0, end);
    while (!declaration.empty() && declaration.back() == ' ')
        declaration.pop_back();
    return declaration.substr(declaration.find_last_of(' ') + 1);
}

// What the reference says of each class: its text before its first table, and its members as
// "name signature" with the last cell of their row.
struct SReferenceClass
{
    std::string m_sText;
    std::map<std::string, std::string> m_Members;
};

std::map<std::string, SReferenceClass> ReferenceClasses(const std::string& text)
{
    std::map<std::string, SReferenceClass> classes;
    SReferenceClass* current = nullptr;
    std::vector<std::string> header;
    bool inTables = false;
    std::string line;
    std::istringstream lines(text);
    while (std::getline(lines, line))
    {
        if (line.rfind("## ", 0) == 0)
        {
            current = line == "## Classes" ? nullptr : &classes[line.substr(3)];
            inTables = false;
            header.clear();
        }
        else if (!current)
            continue;
        else if (line.rfind("### ", 0) == 0)
        {
            inTables = true;
            header.clear();
        }
        else if (!inTables)
            current->m_sText += line;
        else if (line.rfind("|", 0) == 0 && line.rfind("|---", 0) != 0)
        {
            const std::vector<std::string> cells = Cells(line);
            if (header.empty())
            {
                header = cells;
                continue;
            }
            size_t name = header[0] == "Id" ? 1 : 0, signature = 0;
            for (size_t n = 0; n < header.size(); ++n)
                if (header[n] == "JNI signature" || header[n] == "Signature")
                    signature = n;
            if (signature == 0 || cells.size() != header.size())
                continue;
            std::string descriptor = cells[signature];
            descriptor.erase(std::remove(descriptor.begin(), descriptor.end(), '`'), descriptor.end());
            current->m_Members[MemberName(cells[name]) + " " + descriptor] = cells.back();
        }
    }
    return classes;
}

TEST(JavaApiDocTest, TheReferenceListsEveryRegisteredNativeAndHandler)
{
    CTestEngine engine;
    CScriptManager manager;
    engine->m_ScriptManager.Lend(&manager);
    manager.StartRecording();
    InstallEngineRegistrars();
    manager.RegisterJavaClasses();

    std::ifstream file(BinaryDir() + "/docs/JavaAPI.md");
    ASSERT_TRUE(file) << "the build did not write docs/JavaAPI.md";
    std::stringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();

    // Rows by section: "## Class", then "### Natives" or "### Handlers" tables.
    std::set<std::string> natives, handlers;
    size_t nativeRows = 0, handlerRows = 0;
    std::string className, table, line;
    std::istringstream lines(text);
    while (std::getline(lines, line))
    {
        if (line.rfind("## ", 0) == 0)
            className = line.substr(3);
        else if (line.rfind("### ", 0) == 0)
            table = line.substr(4);
        else if (table == "Natives" && line.rfind("| `", 0) == 0)
        {
            // | `int AttachSound(String)` | `(Ljava/lang/String;)I` | ...
            const size_t nameEnd = line.find('(');
            const size_t nameStart = line.rfind(' ', nameEnd) + 1;
            const size_t signatureStart = line.find("| `", nameEnd) + 3;
            const size_t signatureEnd = line.find('`', signatureStart);
            natives.insert(className + "." + line.substr(nameStart, nameEnd - nameStart) +
                           line.substr(signatureStart, signatureEnd - signatureStart));
            ++nativeRows;
        }
        else if (table == "Handlers" && line.size() > 2 && line[0] == '|' && std::isdigit(uint8_t(line[2])))
        {
            handlers.insert(className + " " + line.substr(2, line.find(' ', 2) - 2));
            ++handlerRows;
        }
    }

    std::set<std::string> registered, bound;
    for (const SNativeRecord& native : manager.GetNativeRecords())
        registered.insert(native.m_sClass + "." + native.m_sMethod + native.m_sSignature);
    for (const SHandlerBinding* binding : manager.GetBoundHandlers())
        bound.insert(std::string(binding->m_sClass) + " " + std::to_string(binding->m_uId));
    EXPECT_EQ(nativeRows, manager.GetNativeRecords().size());
    EXPECT_EQ(handlerRows, manager.GetBoundHandlers().size());
    EXPECT_EQ(natives, registered);
    EXPECT_EQ(handlers, bound);
    EXPECT_GT(nativeRows, 200u);

    for (const char* known : {
             "| `void SetPosition(Vector)` | `(LVector;)V` | a live ControlObject | - | - | Moves the object to a point "
             "of its parent's space |\n",
             "| `void SetSoundVolume(int, float)` | `(IF)V` | a live ControlObject | - | 2 | Sets the volume (0 to 1) of "
             "an attached sound |\n",
             "| `static String Get(String)` | `(Ljava/lang/String;)Ljava/lang/String;` | static | - | - | The text with "
             "every &key& replaced by the text table's text of the key, both read as code page 852 (GetSParam and "
             "DisplayText read the table as Windows-1250) |\n",
             "| `int LoadStamp(String)` | `(Ljava/lang/String;)I` | a live Module | - | - | Loads a path-map stamp from a "
             "file; its id, or -1 |\n",
             // What a game programmer must know of OnFrame: no step, and only near a view's camera.
             "| 1 | `OnFrame` | `()V` | every frame, with no time step (GetTime gives the game's time): on the game "
             "object, on each active level and its views' cameras, and on the level's objects that are in its grid "
             "and within the active box round an active view's camera (Module.SetExtents), out of the grid "
             "(ControlObject.OutOfGridObject), or plain GameObjects activated on it; a level without a view updates "
             "no object of its grid |\n",
             "| `void ActivateOnModule()` | `()V` | a live GameObject | - | - | Puts the object into its level's grid, "
             "where it is drawn, and updated (OnFrame, animation, movement) only within the active box round an "
             "active view's camera; a plain GameObject gets OnFrame and OnPostUpdate every frame |\n",
             "| 18 | `OnTakeDamage` | `(FLGameObject;LVector;LVector;I)V` | when ControlObject.TakeDamage is called on "
             "the object, with its five arguments |\n",
         })
        EXPECT_NE(text.find(known), std::string::npos) << known;
    engine->m_ScriptManager.Release();
}

// The methods the engine calls by name outside the handler ids (OnCreate, OnDestroy, ...) are listed
// under GameObject with their signatures and when they run, as a game declares them; OnDestroy's
// line says that it runs neither for the objects of a level deleted nor at quit.
TEST(JavaApiDocTest, TheReferenceListsTheLifecycleMethodsUnderGameObject)
{
    const std::string text = ReadReference();
    const size_t section = text.find("\n## GameObject\n");
    ASSERT_NE(section, std::string::npos);
    const size_t table = text.find("\n### Lifecycle methods\n", section);
    ASSERT_NE(table, std::string::npos);
    ASSERT_LT(table, text.find("\n## ", section + 1)) << "under GameObject";
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream lines(text.substr(table + 1));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.rfind("### ", 0) != 0 && line.rfind("## ", 0) != 0)
        if (line.rfind("| `", 0) == 0)
        {
            const std::vector<std::string> cells = Cells(line);
            ASSERT_EQ(cells.size(), 3u) << line;
            rows[MemberName(cells[0])] = cells;
        }
    const std::map<std::string, std::string> expected = {
        {"SetDefaultAttributes", "()V"}, {"OnLoadChunk", "(IILMapInputStream;)V"}, {"OnCreate", "()V"},
        {"OnDestroy", "()V"},           {"ReplicationInit", "()V"},             {"IsRelevant", "()Z"},
        {"DeleteIfNotRelevant", "()Z"},
    };
    EXPECT_EQ(rows.size(), expected.size());
    for (const auto& [name, signature] : expected)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(rows.count(name));
        EXPECT_EQ(rows[name][1], "`" + signature + "`");
        EXPECT_GT(rows[name][2].size(), 40u) << "says when it runs";
    }
    EXPECT_NE(rows["OnDestroy"][2].find("Never at quit"), std::string::npos) << rows["OnDestroy"][2];
    EXPECT_NE(rows["OnDestroy"][2].find("Not when its level is deleted: a level's delete() runs the level's own "
                                        "OnDestroy, and its objects go without theirs"),
              std::string::npos)
        << rows["OnDestroy"][2];
    EXPECT_NE(rows["IsRelevant"][2].find("Without it, no client does"), std::string::npos);
}

// Everything javap sees in the engine's compiled classes that a game's class can reach (public,
// protected and package members: a game's classes share the engine's unnamed package) is in the
// reference under its class, with its JNI signature and a line on what it is; and so is every
// class, with a text of its own. A member added to a class under java/ without a "/** one line */"
// comment above it (or, for a native or a handler, without its line in the engine's table) fails
// here by name.
TEST(JavaApiDocTest, TheReferenceListsEveryMemberOfEveryEngineClassWithItsLine)
{
    const std::map<std::string, SReferenceClass> reference = ReferenceClasses(ReadReference());
    std::vector<std::string> arguments = {"-package", "-s", "-constants", "-cp", BinaryDir() + "/Java"};
    for (const fs::directory_entry& entry : fs::directory_iterator(BinaryDir() + "/Java"))
        if (entry.path().extension() == ".class")
            arguments.push_back(entry.path().stem().string());
    ASSERT_GE(arguments.size(), 5u + 26u) << "the engine's classes in " << BinaryDir() << "/Java";
    const SProgramRun javap = RunProgramCollecting(std::string(PINWHEEL_JDK_HOME) + "/bin/javap", arguments, {}, 120000);
    ASSERT_EQ(javap.m_iExitCode, 0) << javap.m_sErrors;

    std::string missing;
    std::string className, member;
    size_t members = 0;
    std::string line;
    std::istringstream lines(javap.m_sOutput);
    while (std::getline(lines, line))
    {
        if (line.rfind("Compiled from", 0) == 0 || line.empty() || line == "}")
            continue;
        if (line[0] != ' ')
        {
            // "public class Sprite extends GameObject {"
            std::istringstream words(line);
            std::string word;
            while (words >> word && word != "class" && word != "interface" && word != "enum")
                ;
            words >> className;
            if (!reference.count(className) || reference.at(className).m_sText.empty())
                missing += "the class " + className + " (java/" + className + ".java: a comment above the class)\n";
        }
        else if (line.rfind("    descriptor: ", 0) == 0 && !member.empty())
        {
            const std::string key = member + " " + line.substr(16);
            auto documented = reference.find(className);
            const std::string* text = nullptr;
            if (documented != reference.end() && documented->second.m_Members.count(key))
                text = &documented->second.m_Members.at(key);
            if (!text)
                missing += className + "." + key + ": not in the reference\n";
            else if (text->empty() || *text == "-")
                missing += className + "." + key + ": no line (a /** one line */ comment above it in java/" +
                           className + ".java)\n";
            ++members;
            member.clear();
        }
        else if (line.rfind("  ", 0) == 0 && line.back() == ';' && line.find("static {}") == std::string::npos)
            member = MemberName(line);
    }
    EXPECT_EQ(missing, "");
    EXPECT_GT(members, 700u);
}
}  // namespace
