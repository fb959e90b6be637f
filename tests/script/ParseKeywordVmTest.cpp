/*
 * Drives a Java reader class over small script files and compares the strings and counts it
 * returns with hand-worked answers. The fixture lends the engine a macro table and creates the
 * reader object. A test writes its file with Script, then has a Java method parse it through Read
 * or CallInt. Log text caught by NewCrashLog shows which warnings the natives gave, and the script
 * and handle counts show whether parsed data was let go.
 */
#include "ObjectModelTestSupport.h"

#include "core/TextMacroTable.h"
#include "platform/HandleTable.h"

#include <gtest/gtest.h>

// ".scr" files read from Java through ParseKeyword: parameters by type, names, blocks, files
// that fail part-way, and handles of deleted scripts.
namespace
{
class CParseKeywordVmTest : public CObjectModelVmTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because m_Engine and Manager() are used right after it.
        CObjectModelVmTest::SetUp();
        m_Engine->m_TextMacros.Lend(&m_Macros);
        m_pReader = std::make_unique<CGSObject>(Manager().RegisterGSClass("ScriptReader", "GameObject"));
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse, so the reader and the lent table are gone before the base
        // fixture takes down what they were attached to.
        m_pReader.reset();
        m_Engine->m_TextMacros.Release();
        CObjectModelVmTest::TearDown();
    }

    // Writes a script into the test folder; its path.
    std::string Script(const char* name, const std::string& text)
    {
        m_Folder.WriteFile(name, text);
        return m_Folder.Path() + "/" + name;
    }

    // The Java signature follows from argument: null calls the method taking one String, anything
    // else, even an empty text, the one taking two.
    std::string Read(const char* method, const std::string& path, const char* argument = nullptr)
    {
        if (argument)
            return CallString(m_pReader.get(), method, "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;",
                              Text(path.c_str()), Text(argument));
        return CallString(m_pReader.get(), method, "(Ljava/lang/String;)Ljava/lang/String;", Text(path.c_str()));
    }

    CTextMacroTable m_Macros;
    std::unique_ptr<CGSObject> m_pReader;
};

TEST_F(CParseKeywordVmTest, ParametersByTypeAndIndex)
{
    // The single byte B9 has to come back as the UTF-8 pair C4 85, so this covers the conversion
    // of the text as well as the macro.
    m_Macros.Add("Kolor", "zielony \xB9");  // cp1250 "ą"
    const std::string path = Script("table.scr", "!Stat(i,s,f)\r\nStat(3, \"to &Kolor&\", 2.5)\r\n");
    // int 0, string 0 (none), float 2, int 5 (none), string 1 expanded (twice: the stored text
    // is the expanded one), int -1, float 0 (an int), int 2 (a float); nID 0 after delete.
    EXPECT_EQ(Read("Table", path), "3|null|2.5|0|to zielony \xC4\x85|to zielony \xC4\x85|0|0.0|0|0");
    EXPECT_EQ(CParseKeyword::ScriptCount(), 0u);
    EXPECT_EQ(CParseKeyword::HandleCount(), 0u);
}

// A string parameter expands its macros whatever their length.
TEST_F(CParseKeywordVmTest, StringParametersExpandMacrosOfAnyLength)
{
    const std::string longText(20000, 'L');
    const std::string midText(9000, 'M');
    m_Macros.Add("LONG", longText, "strings.scr");
    m_Macros.Add("MID", midText, "strings.scr");
    // The first text grows to 20000 characters from one macro, the second to 9000 + 1 + 9000 =
    // 18001 from two with a plain character between them.
    for (const auto& [written, expanded] : {std::pair<std::string, std::string>{"&LONG&", longText},
                                            {"&MID&+&MID&", midText + "+" + midText}})
    {
        const std::string path = Script("long.scr", "!Stat(i,s,f)\r\nStat(3, \"" + written + "\", 2.5)\r\n");
        // Compared inside EXPECT_TRUE so that a failure prints the short written form; EXPECT_EQ
        // would print results of some 40000 characters.
        EXPECT_TRUE(Read("Table", path) == "3|null|2.5|0|" + expanded + "|" + expanded + "|0|0.0|0|0") << written;
    }
}

TEST_F(CParseKeywordVmTest, NamesCompareIgnoringCaseAndBlocksAreWalked)
{
    const std::string path =
        Script("names.scr", "!WaterQuality(i)\r\n!Item(i)\r\nWaterQuality(2)\r\nItem(1) { Item(4) Item(5) }\r\n"
                            "waterquality(3)\r\n");
    // One letter for each outer statement, Y where the name matches: WaterQuality(2) gives Y,
    // Item(1) gives n and its block {45}, waterquality(3) gives Y. Asking for "item" turns the
    // letters round, and a name of 300 characters matches none.
    EXPECT_EQ(Read("Walk", path, "WATERQUALITY"), "Yn{45}Y");
    EXPECT_EQ(Read("Walk", path, "item"), "nY{45}n");
    EXPECT_EQ(Read("Walk", path, std::string(300, 'w').c_str()), "nn{45}n");
    EXPECT_EQ(CParseKeyword::ScriptCount(), 0u);
}

TEST_F(CParseKeywordVmTest, AFileThatFailsPartWayGivesTheStatementsReadAndEmptyFilesGiveNone)
{
    struct SCase
    {
        const char* m_sName;
        const char* m_sText;
        int m_iCount;  // -1: a ParseKeyword with nID 0, on which every native answers nothing
    };
    // In third.scr the string in A("three") breaks the declared (i), so A(1) and A(2) count and
    // A(4) is not reached. In first.scr the same error comes before any statement was read, which
    // gives the same -1 as a file with no statements.
    const SCase cases[] = {
        {"third.scr", "!A(i)\r\nA(1)\r\nA(2)\r\nA(\"three\")\r\nA(4)\r\n", 2},
        {"whole.scr", "!A(i)\r\nA(1)\r\nA(2)\r\nA(3)\r\n", 3},
        {"empty.scr", "", -1},
        {"comments.scr", "// nothing\r\n/* at all */\r\n!A(i)\r\n", -1},
        {"first.scr", "!A(i)\r\nA(\"one\")\r\n", -1},
    };
    for (const SCase& test : cases)
    {
        const std::string path = Script(test.m_sName, test.m_sText);
        const std::string warned = NewCrashLog([&] {
            EXPECT_EQ(CallInt(m_pReader.get(), "Count", "(Ljava/lang/String;)I", Text(path.c_str())), test.m_iCount)
                << test.m_sName;
        });
        // Neither a broken nor an empty script may log a warning here; the count alone tells Java
        // what was read.
        EXPECT_EQ(warned.find("WARNING"), std::string::npos) << warned;
    }
    EXPECT_EQ(CallInt(m_pReader.get(), "Count", "(Ljava/lang/String;)I", Text("no/such/file.scr")), -1);
    EXPECT_EQ(CParseKeyword::ScriptCount(), 0u);
}

TEST_F(CParseKeywordVmTest, DeletingTheScriptMakesEveryHandleOfItStaleAndOnlyTheFirstDeletes)
{
    const std::string path = Script("two.scr", "!A(i)\r\nA(1)\r\nA(2)\r\nA(3)\r\n");
    std::string text;
    // The result leaves through the captured text because NewCrashLog itself returns what was
    // logged.
    const std::string warned = NewCrashLog([&] { text = Read("Stale", path); });
    // The second statement's delete frees nothing; after the script's delete its handle is stale.
    EXPECT_EQ(text, "kept 2 0 null false null");
    // The message is looked for in two pieces, here and below, since the nID printed between them
    // differs from run to run.
    EXPECT_NE(warned.find("WARNING: ParseKeyword.delete: only the ParseKeyword ParseFile gave deletes a script, and "
                          "nID "),
              std::string::npos)
        << warned;
    EXPECT_NE(warned.find("is a statement inside one; called from ScriptReader.Stale::"), std::string::npos);
    // The delete in this list is the one on a stale handle: its message goes on with "nID ", while
    // the refused delete above goes on with "only the ParseKeyword".
    for (const char* native : {"GetIParam", "GetSParam", "Equals", "GetNext", "delete"})
        EXPECT_NE(warned.find(std::string("WARNING: ParseKeyword.") + native + ": nID "), std::string::npos)
            << native << "\n"
            << warned;
    EXPECT_NE(warned.find("is stale (its script was deleted); called from ScriptReader.Stale::"), std::string::npos);
    EXPECT_EQ(CParseKeyword::ScriptCount(), 0u);
    EXPECT_EQ(CParseKeyword::HandleCount(), 0u);

    // A handle of something else in nID.
    const std::string foreign = NewCrashLog([&] {
        // The reader's own handle is live but names a game object, so the warning must call it
        // foreign and not stale.
        EXPECT_EQ(CallString(m_pReader.get(), "Foreign", "(I)Ljava/lang/String;", m_pReader->GetHandle()), "0 null");
    });
    EXPECT_NE(foreign.find("WARNING: ParseKeyword.GetIParam: nID " + std::to_string(m_pReader->GetHandle()) +
                           " is a foreign handle (it names no statement); called from ScriptReader.Foreign::"),
              std::string::npos)
        << foreign;

    // A path no file system takes.
    const std::string refused = NewCrashLog([&] {
        // 2000 bytes exceed the 1023 named in the warning, and Java sees the same -1 as for a
        // missing file.
        EXPECT_EQ(CallInt(m_pReader.get(), "Count", "(Ljava/lang/String;)I", Text(std::string(2000, 'p').c_str())), -1);
    });
    EXPECT_NE(refused.find("WARNING: GameObject.ParseFile: the path is longer than 1023 bytes"), std::string::npos)
        << refused;
}

TEST_F(CParseKeywordVmTest, ScriptsJavaKeepsAreFreedWithTheHost)
{
    const std::string path = Script("kept.scr", "!A(i)\r\nA(1)\r\nA(2)\r\n");
    JNIEnv* env = Env();
    jmethodID parse =
        env->GetMethodID(Manager().GetGameObjectJClass(), "ParseFile", "(Ljava/lang/String;)LParseKeyword;");
    jobject first = env->CallObjectMethod(m_pReader->GetPeer(), parse, Text(path.c_str()));
    Manager().CheckJavaException();
    // Stops here on null, as GetObjectClass below needs a real object.
    ASSERT_NE(first, nullptr);
    jfieldID id = env->GetFieldID(env->GetObjectClass(first), "nID", "I");
    // The handle is copied out of the Java object so that the table can be asked about it before
    // and after the scripts are freed.
    const int32_t handle = env->GetIntField(first, id);
    EXPECT_NE(EngineHandles().Get(handle, HandleKindKeyword), nullptr);
    // One script, though the file holds two statements: the count is by file parsed.
    EXPECT_EQ(CParseKeyword::ScriptCount(), 1u);
    // The local reference first still keeps the Java object alive, so this shows that freeing does
    // not wait for Java to let go; the object is left with an nID that finds nothing.
    CParseKeyword::FreeScripts();
    EXPECT_EQ(EngineHandles().Get(handle, HandleKindKeyword), nullptr);
}
}  // namespace
