// The parameter editor on live Java objects: assignments typed as keys, the modified-field file
// commands, Tab completion through the game's class Debug, and the bounds of the typed line.
#include "ScriptTestSupport.h"

#include "core/Console.h"
#include "input/Input.h"
#include "platform/Clock.h"
#include "platform/InputDevices.h"
#include "platform/KeyCodes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// The key (and whether Shift) that types a character, found in the keyboard's own table.
bool FindKey(char c, uint8_t& keyCode, bool& bShift)
{
    // Tries the whole table without Shift before trying it with Shift, so a character that both
    // can type is reported as needing no Shift. Returns false, with both outputs untouched, if no
    // key gives the character.
    for (int shift = 0; shift < 2; ++shift)
        for (int code = 1; code < 256; ++code)
        {
            SKeyboardModifiers modifiers;
            modifiers.m_bShift = shift != 0;
            if (KeyCharacter(uint8_t(code), modifiers) == c)
            {
                keyCode = uint8_t(code);
                bShift = shift != 0;
                return true;
            }
        }
    return false;
}

// Drives the one shared editor against real Java objects. Tests type a line, then compare the
// editor's new output lines and the Java fields read back through JNI, so what the editor says and
// what it did are checked separately.
class CParamEditorTest : public CScriptVmTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartVm({"EditorProbe", "EditorProbeChild"}));
        Manager().RegisterJavaClasses();
        // The editor outlives each test, so its state is cleared here and again in TearDown. It
        // must also be shown, since a hidden editor ignores keys.
        m_Editor.Reset();
        m_Editor.SetHidden(false);
    }
    void TearDown() override
    {
        for (CGSObject* object : m_apObjects)
            delete object;
        m_Editor.Reset();
    }

    // The object belongs to the fixture, which deletes it in TearDown; a test must not delete it.
    // The order of creation matters too, because expected output lists objects in that order.
    CGSObject* Make(const char* className, const char* name)
    {
        auto* object = new CGSObject(Manager().FindClass(className));
        object->SetName(name);
        m_apObjects.push_back(object);
        return object;
    }

    // Types the text into the editor key by key, as the input manager hands it keys.
    void Type(const std::string& text)
    {
        for (char c : text)
        {
            uint8_t code = 0;
            bool shift = false;
            ASSERT_TRUE(FindKey(c, code, shift)) << c;
            // The character is passed along with the key code, so Shift needs no key event of its
            // own here. A failed assertion leaves only this helper, and the calling test goes on.
            m_Editor.OnKey(code, c);
        }
    }
    void Enter(const std::string& line)
    {
        Type(line);
        // 13 is the carriage return character that goes with the Enter key.
        m_Editor.OnKey(KeyEnter, 13);
    }
    // The output lines since the last take.
    std::vector<std::string> Output()
    {
        // m_uSeen remembers how many lines were already taken: after a take at 4 lines, two more
        // lines make the next call return just those two. Tests also call it and drop the result,
        // to skip lines they do not care about.
        const std::vector<std::string>& lines = m_Editor.GetOutputLines();
        std::vector<std::string> fresh(lines.begin() + std::ptrdiff_t(m_uSeen), lines.end());
        m_uSeen = lines.size();
        return fresh;
    }
    // The Java field of the object's peer, read through JNI.
    jfieldID Field(const CGSObject* object, const char* name, const char* signature)
    {
        // The class reference is local and is released at once; the field id stays usable without
        // it, as the object keeps its class loaded. Name and signature must both match a field, or
        // GetFieldID returns null with a Java exception pending.
        jclass classRef = Env()->GetObjectClass(object->GetPeer());
        jfieldID field = Env()->GetFieldID(classRef, name, signature);
        Env()->DeleteLocalRef(classRef);
        return field;
    }
    int32_t Int(const CGSObject* o, const char* name) { return Env()->GetIntField(o->GetPeer(), Field(o, name, "I")); }
    float Float(const CGSObject* o, const char* name) { return Env()->GetFloatField(o->GetPeer(), Field(o, name, "F")); }
    bool Bool(const CGSObject* o, const char* name) { return Env()->GetBooleanField(o->GetPeer(), Field(o, name, "Z")); }
    std::string Text(const CGSObject* o, const char* name)
    {
        // Compared as CP1250 bytes, the same encoding SetText writes from. The local reference is
        // freed only after the text has been copied out.
        auto text = static_cast<jstring>(Env()->GetObjectField(o->GetPeer(), Field(o, name, "Ljava/lang/String;")));
        std::string bytes = JavaStringToCp1250(Env(), text);
        Env()->DeleteLocalRef(text);
        return bytes;
    }
    // Writes the field behind the editor's back, so the editor's list of modified fields does not
    // change.
    void SetText(const CGSObject* o, const char* name, const char* value)
    {
        jstring text = Cp1250ToJavaString(Env(), value);
        Env()->SetObjectField(o->GetPeer(), Field(o, name, "Ljava/lang/String;"), text);
        Env()->DeleteLocalRef(text);
    }

    // The handle in upper-case hexadecimal without a prefix, as the editor prints it after an
    // object's name.
    static std::string Id(const CGSObject* object)
    {
        char text[16];
        snprintf(text, sizeof text, "%X", unsigned(object->GetHandle()));
        return text;
    }

    CParamEditor& m_Editor = CParamEditor::Instance();
    std::vector<CGSObject*> m_apObjects;
    size_t m_uSeen = 0;
};

TEST_F(CParamEditorTest, ScanCodesThroughTheInputManagerAssignFieldsOfEveryLiveObjectOfTheClass)
{
    CGSObject* alpha = Make("EditorProbe", "Alpha");
    CGSObject* child = Make("EditorProbeChild", "Kid");
    CGSObject* other = Make("GameObject", "Other");
    // Time stands still while the events are injected and processed, so the result does not depend
    // on how fast the test runs. Real time must be restored afterwards, since the clock is shared.
    CClock::UseManualTime(int64_t(1000) * 1000000);
    CInput input(nullptr);
    // The console key opens nothing here: the editor, shown, takes every pressed key.
    for (const char* line : {"EditorProbe.iScore 42", "EditorProbe.fSpeed 2.5", "EditorProbe.bOn yes",
                             "EditorProbe.sLabel Hello, World"})
    {
        for (const char* c = line; *c; ++c)
        {
            uint8_t code = 0;
            bool shift = false;
            ASSERT_TRUE(FindKey(*c, code, shift));
            // A scan code carries no character, so Shift must be down before the key and up after
            // it. For the "E" of EditorProbe that makes four events: Shift down, E down, E up,
            // Shift up.
            if (shift)
                InjectKeyEvent(ScanCodeFromKeyCode(KeyLeftShift), true);
            InjectKeyEvent(ScanCodeFromKeyCode(code), true);
            InjectKeyEvent(ScanCodeFromKeyCode(code), false);
            if (shift)
                InjectKeyEvent(ScanCodeFromKeyCode(KeyLeftShift), false);
        }
        // One Update handles the whole line with its Enter, so the order of the queued events
        // alone must give the right text.
        InjectKeyEvent(ScanCodeFromKeyCode(KeyEnter), true);
        input.Update();
    }
    CClock::UseRealTime();

    // An assignment to a class also reaches objects of classes derived from it, here Kid. The
    // GameObject named Other is no EditorProbe, and the expected output has no line for it.
    for (CGSObject* probe : {alpha, child})
    {
        EXPECT_EQ(Int(probe, "iScore"), 42);
        EXPECT_EQ(Float(probe, "fSpeed"), 2.5f);
        EXPECT_TRUE(Bool(probe, "bOn"));
        EXPECT_EQ(Text(probe, "sLabel"), "Hello, World");
    }
    // Each typed line is echoed first, followed by one line per changed object in order of
    // creation. Values are shown in the form of the field's type: 2.5 as 2.500000, yes as true,
    // and a String in quotes.
    const std::vector<std::string> expected = {
        "EditorProbe.iScore 42",
        "Object <Alpha:" + Id(alpha) + ">.iScore set to <42>",
        "Object <Kid:" + Id(child) + ">.iScore set to <42>",
        "EditorProbe.fSpeed 2.5",
        "Object <Alpha:" + Id(alpha) + ">.fSpeed set to <2.500000>",
        "Object <Kid:" + Id(child) + ">.fSpeed set to <2.500000>",
        "EditorProbe.bOn yes",
        "Object <Alpha:" + Id(alpha) + ">.bOn set to <true>",
        "Object <Kid:" + Id(child) + ">.bOn set to <true>",
        "EditorProbe.sLabel Hello, World",
        "Object <Alpha:" + Id(alpha) + ">.sLabel set to <\"Hello, World\">",
        "Object <Kid:" + Id(child) + ">.sLabel set to <\"Hello, World\">",
    };
    EXPECT_EQ(Output(), expected);
    EXPECT_EQ(m_Editor.GetHistory().size(), 4u);
    (void)other;
}

TEST_F(CParamEditorTest, EveryFieldTypeIsWrittenAndShownInItsOwnForm)
{
    CGSObject* alpha = Make("EditorProbe", "Alpha");
    CGSObject* beta = Make("EditorProbe", "Beta");
    // A char field takes the first character of the value, x, and ignores the rest.
    Enter("EditorProbe.cKey xyz");
    Enter("EditorProbe.lTicks 12345678901");
    Enter("EditorProbe.yLevel 300");
    Enter("EditorProbe.hCount 70000");
    Enter("EditorProbe.dRatio 0.25");
    Enter("EditorProbe.bOn 0");
    Enter("EditorProbe.iScore@Beta 7");
    // Drops the echoes and "set to" lines, so the later comparison starts with the queries.
    Output();
    JNIEnv* env = Env();
    EXPECT_EQ(env->GetCharField(alpha->GetPeer(), Field(alpha, "cKey", "C")), u'x');
    EXPECT_EQ(env->GetLongField(alpha->GetPeer(), Field(alpha, "lTicks", "J")), 12345678901LL);
    // Values too large for the field keep their low bits: 300 becomes 44 in a byte, and 70000
    // becomes 70000 - 65536 = 4464 in a short, which is the number the query below prints.
    EXPECT_EQ(env->GetByteField(alpha->GetPeer(), Field(alpha, "yLevel", "B")), int8_t(300 & 0xFF));
    EXPECT_EQ(env->GetShortField(alpha->GetPeer(), Field(alpha, "hCount", "S")), int16_t(70000 & 0xFFFF));
    EXPECT_EQ(env->GetDoubleField(alpha->GetPeer(), Field(alpha, "dRatio", "D")), 0.25);
    // The "@Beta" part limits the assignment to objects of that name, so Alpha keeps its 0.
    EXPECT_EQ(Int(alpha, "iScore"), 0);
    EXPECT_EQ(Int(beta, "iScore"), 7);

    // Without a value: every matching object's value.
    Enter("EditorProbe.hCount");
    Enter("EditorProbe.iScore@Beta");
    Enter("EditorProbe.cKey@Nobody");
    // Only EditorProbe objects exist in this test. An assignment to the derived class does not
    // reach objects of its base, so none is found.
    Enter("EditorProbeChild.iScore 3");
    Enter("EditorProbe.vNotEditable 1");
    Enter("EditorProbe.missing 1");
    Enter("NoSuchClass.iScore 1");
    // A line without a dot is treated as a class with an empty field name, hence the '' in the
    // message. An unknown class and a field of a type that cannot be edited get the same wording.
    Enter("EditorProbe");
    EXPECT_EQ(Output(), (std::vector<std::string> {
                            "EditorProbe.hCount",
                            "Object <Alpha:" + Id(alpha) + ">.hCount=4464",
                            "Object <Beta:" + Id(beta) + ">.hCount=4464",
                            "EditorProbe.iScore@Beta",
                            "Object <Beta:" + Id(beta) + ">.iScore=7",
                            "EditorProbe.cKey@Nobody",
                            "No objects of class <EditorProbe> with name <Nobody>",
                            "EditorProbeChild.iScore 3",
                            "No objects of class <EditorProbeChild>",
                            "EditorProbe.vNotEditable 1",
                            "Class <EditorProbe> has no field 'vNotEditable' or wrong field type!",
                            "EditorProbe.missing 1",
                            "Class <EditorProbe> has no field 'missing' or wrong field type!",
                            "NoSuchClass.iScore 1",
                            "Class <NoSuchClass> has no field 'iScore' or wrong field type!",
                            "EditorProbe",
                            "Class <EditorProbe> has no field '' or wrong field type!",
                        }));
}

TEST_F(CParamEditorTest, SaveLoadAndViewKeepTheModifiedFields)
{
    CGSObject* alpha = Make("EditorProbe", "Alpha");
    // Nothing modified: an empty file, and a view of the header alone.
    Enter("!save empty.txt");
    Enter("!view");
    EXPECT_EQ(m_Folder.ReadFile("empty.txt"), "");
    EXPECT_EQ(Output(), (std::vector<std::string> {"!save empty.txt", "Saving to file \"empty.txt\"", "!view",
                                                    "-------- Modified fields --------"}));

    Enter("EditorProbe.sLabel two words");
    Enter("EditorProbe.iScore 5");
    Enter("EditorProbe.bOn true");
    // With a name, the reference is an entry of its own beside EditorProbe.iScore, so both lines
    // are saved.
    Enter("EditorProbe.iScore@Alpha 6");
    Enter("!save");
    // A save without a name goes to the file named last, here by the first save of this test.
    EXPECT_EQ(m_Editor.GetFileName(), "empty.txt");
    Enter("!save dump.txt");
    // In key order, the value as it was written (a String quoted).
    EXPECT_EQ(m_Folder.ReadFile("dump.txt"), "EditorProbe.bOn true\n"
                                             "EditorProbe.iScore 5\n"
                                             "EditorProbe.iScore@Alpha 6\n"
                                             "EditorProbe.sLabel \"two words\"\n");

    // Loaded back: the String keeps its quotes and the line end, the boolean reads its word.
    SetText(alpha, "sLabel", "");
    Enter("EditorProbe.bOn false");
    Output();
    Enter("!load dump.txt");
    // A typed value ends with the line, but a loaded one brings its line end along, and the quotes
    // added by the save are not taken off again.
    EXPECT_EQ(Text(alpha, "sLabel"), "\"two words\"\n");
    EXPECT_TRUE(Bool(alpha, "bOn"));
    EXPECT_EQ(Int(alpha, "iScore"), 6);
    // The second line names a field the class lacks. It does not stop the load, and the view below
    // shows no entry for it.
    m_Folder.WriteFile("hand.txt", "EditorProbe.fSpeed 1.5\nEditorProbe.nothing 1\n");
    Enter("!load hand.txt");
    EXPECT_EQ(Float(alpha, "fSpeed"), 1.5f);
    Output();
    // Loading adds to the list of modified fields and does not replace it: fSpeed from the second
    // file stands beside the entries of the first. The bOn typed as false shows the loaded true,
    // and entries set by a load are marked "(from file)".
    Enter("!view");
    EXPECT_EQ(Output(), (std::vector<std::string> {
                            "!view",
                            "-------- Modified fields --------",
                            "EditorProbe.bOn = true (from file)",
                            "EditorProbe.fSpeed = 1.500000 (from file)",
                            "EditorProbe.iScore = 5 (from file)",
                            "EditorProbe.iScore@Alpha = 6 (from file)",
                            "EditorProbe.sLabel = \"\"two words\"\n\" (from file)",
                        }));
    // Loaded lines are not typed lines: they are not in the history.
    EXPECT_EQ(m_Editor.GetHistory().back(), "!view");

    Enter("!load missing.txt");
    Enter("!frobnicate now");
    EXPECT_EQ(Output(), (std::vector<std::string> {"!load missing.txt", "Can't open file (\"missing.txt\")!",
                                                    "!frobnicate now", "Unknown command: \"!frobnicate\""}));

    // A FIFO or a folder in the file's place is neither waited on nor replaced, and said.
    MakeFifo(m_Folder.Path() + "/pipe.txt");
    // Opening a FIFO for writing normally blocks until somebody reads from it, which would hang
    // the game on a save; the helper checks that the command returns without that.
    EXPECT_TRUE(FinishesWithoutWaitingOn(m_Folder.Path() + "/pipe.txt", [&] { Enter("!save pipe.txt"); }));
    std::filesystem::create_directory(m_Folder.Path() + "/folder.txt");
    Enter("!save folder.txt");
    EXPECT_EQ(Output(), (std::vector<std::string> {"!save pipe.txt", "Can't create output file (\"pipe.txt\")!",
                                                    "(pipe.txt: it is a FIFO)", "!save folder.txt",
                                                    "Can't create output file (\"folder.txt\")!",
                                                    "(folder.txt: it is a folder)"}));
    // The save must also leave the FIFO in place and not put an ordinary file there.
    EXPECT_TRUE(std::filesystem::is_fifo(m_Folder.Path() + "/pipe.txt"));
}

TEST_F(CParamEditorTest, TabCompletesClassFieldAndObjectNames)
{
    Make("EditorProbe", "Alpha");
    Make("EditorProbeChild", "Alfred");
    Make("EditorProbe", "Bob");
    // Delete empties the line, so each case starts from its own text and not from the previous
    // completion. The result is the line after one Tab.
    auto tab = [this](const std::string& typed) {
        m_Editor.OnKey(KeyDelete, 0);
        Type(typed);
        m_Editor.OnKey(KeyTab, 9);
        return std::string(m_Editor.GetLine());
    };
    // The first registered class that begins so, in any case.
    EXPECT_EQ(tab("editorp"), "EditorProbe");
    EXPECT_EQ(m_Editor.GetCursor(), int32_t(strlen("EditorProbe")));
    EXPECT_EQ(tab("EditorProbe.iSc"), "EditorProbe.iScore");
    // Several fields: each is listed, and the line gets what they share.
    Output();
    // iScore and iSpare both fit, and "iS" is the longest beginning they share. The list starts
    // with an empty line.
    EXPECT_EQ(tab("EditorProbe.i"), "EditorProbe.iS");
    EXPECT_EQ(Output(), (std::vector<std::string> {"", "iScore", "iSpare"}));
    // A value typed after the reference is dropped.
    EXPECT_EQ(tab("EditorProbe.fSp 12"), "EditorProbe.fSpeed");
    // Object names match in any case and the line takes the spelling of the object, so "b" becomes
    // "Bob". For "al" both Alpha and Alfred fit, the latter through the derived class, and they
    // share "Al".
    EXPECT_EQ(tab("EditorProbe.iScore@b"), "EditorProbe.iScore@Bob");
    EXPECT_EQ(tab("EditorProbe.iScore@al"), "EditorProbe.iScore@Al");
    Output();
    // Without a match the typed text stays as it was, and the message tells which part failed: the
    // class, the class before a dot, or the field before an object name.
    EXPECT_EQ(tab("Zzz"), "Zzz");
    EXPECT_EQ(tab("Zzz.a"), "Zzz.a");
    EXPECT_EQ(tab("EditorProbe.nope@a"), "EditorProbe.nope@a");
    EXPECT_EQ(Output(), (std::vector<std::string> {"", "No matching Walnut class.", "", "No such class.", "",
                                                    "No such member"}));
}

TEST_F(CParamEditorTest, TheLineAndItsCompletionsStayWithin255Characters)
{
    // Characters past the limit are dropped one by one, so 300 keys leave 255 characters with the
    // cursor behind the last.
    Type(std::string(300, 'x'));
    EXPECT_EQ(strlen(m_Editor.GetLine()), 255u);
    EXPECT_EQ(m_Editor.GetCursor(), 255);
    m_Editor.OnKey(KeyBackspace, 8);
    EXPECT_EQ(m_Editor.GetCursor(), 254);

    // An object name longer than the line: the completed reference is cut to 255 characters.
    const std::string longName(300, 'n');
    Make("EditorProbe", longName.c_str());
    m_Editor.OnKey(KeyDelete, 0);
    Type("EditorProbe.iScore@n");
    m_Editor.OnKey(KeyTab, 9);
    // The reference up to and including "@" takes 19 characters, which leaves room for 236 of the
    // 300 letters of the name.
    const std::string expected = ("EditorProbe.iScore@" + longName).substr(0, 255);
    EXPECT_EQ(std::string(m_Editor.GetLine()), expected);
    EXPECT_EQ(m_Editor.GetCursor(), 255);
    // The history recalls within the line too.
    m_Editor.OnKey(KeyEnter, 13);
    // Enter has moved the cut line into the history, and Up must bring it back at its full 255
    // characters.
    m_Editor.OnKey(KeyUp, 0);
    EXPECT_EQ(std::string(m_Editor.GetLine()), expected);
}

TEST_F(CParamEditorTest, UpAndDownWalkTheHistoryAndTheScrollKeysTheOutput)
{
    // With an empty history Up has nothing to recall and must leave the line empty.
    m_Editor.OnKey(KeyUp, 0);
    EXPECT_STREQ(m_Editor.GetLine(), "");
    Enter("!one");
    Enter("!two");
    Enter("!three");
    m_Editor.OnKey(KeyUp, 0);
    EXPECT_STREQ(m_Editor.GetLine(), "!three");
    m_Editor.OnKey(KeyUp, 0);
    EXPECT_STREQ(m_Editor.GetLine(), "!two");
    // The first Down goes from "!two" to "!three"; the second is already at the newest entry and
    // stays there without clearing the line.
    m_Editor.OnKey(KeyDown, 0);
    m_Editor.OnKey(KeyDown, 0);
    EXPECT_STREQ(m_Editor.GetLine(), "!three");

    // Scroll counts lines back from the newest output: 0 is the end, and the number of lines is
    // the limit. Page Up and Page Down move by one line, and Page Up at the limit changes nothing.
    const int32_t lines = int32_t(m_Editor.GetOutputLines().size());
    m_Editor.OnKey(KeyPageUp, 0);
    EXPECT_EQ(m_Editor.GetScroll(), 1);
    m_Editor.OnKey(KeyHome, 0);
    EXPECT_EQ(m_Editor.GetScroll(), lines);
    m_Editor.OnKey(KeyPageUp, 0);
    EXPECT_EQ(m_Editor.GetScroll(), lines);
    m_Editor.OnKey(KeyPageDown, 0);
    EXPECT_EQ(m_Editor.GetScroll(), lines - 1);
    m_Editor.OnKey(KeyEnd, 0);
    EXPECT_EQ(m_Editor.GetScroll(), 0);
    // Hidden, it hears nothing; the console command shows and hides it.
    m_Editor.SetHidden(true);
    // The line still holds "!three" from the history walk, so an accepted key would show as a
    // changed text.
    m_Editor.OnKey(KeyA, 'a');
    EXPECT_STREQ(m_Editor.GetLine(), "!three");
    CParamEditor::RegisterConsoleCommand();
    // The editor was hidden just above, so one run of the command must show it again.
    CConsole::Instance().Execute("ParamEditor");
    EXPECT_FALSE(m_Editor.IsHidden());
}
} // namespace
