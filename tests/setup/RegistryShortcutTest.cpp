/*
 * Checks how the records and shortcuts an install script names end up in the registry store and in
 * desktop entries. A script is parsed from text or loaded from a file, ProcessRegistrySections or
 * CreateShortcuts applies it, and the results are read back from the store, the folder tree and
 * the log. The registry tests also cover the order of deletes and adds, the limit on a field's
 * length and the removal of an emptied company key. The shortcut tests share a fixture whose
 * script has its tokens replaced before use, and cover making, remaking and removing entries,
 * places already taken, and escaping.
 */
#include "SetupTestSupport.h"
#include "platform/Registry.h"
#include "setup/RegistryEntries.h"
#include "setup/SetupFiles.h"
#include "setup/ShortcutEntries.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{

// Parses script text held in the test; tests that check file names and line numbers in the log use
// LoadInfScript on a real file instead.
std::unique_ptr<CInfScript> Script(const std::string& text)
{
    std::unique_ptr<CInfScript> script = ParseInfText(text, "");
    EXPECT_NE(script, nullptr);
    return script;
}

TEST(RegistryEntriesTest, AddRegTypesAndDefaultValue)
{
    // The folder comes before the store, whose default place lies under the folder's home/config.
    CSetupTestFolder folder;
    CRegistryStore store;
    // A record reads root, key, value name, type flag, value. Flag 1 stores a number, while 0 or
    // an empty flag stores text, so the same 42 is kept as a number or as the string "42". An
    // empty value name means the key's default value, and the root's name may be in either case.
    std::unique_ptr<CInfScript> script = Script("[Install1]\nAddReg = Values\n"
                                                "[Values]\n"
                                                "HKLM,Software\\Pin,Number,1,42\n"
                                                "hklm,Software\\Pin,Text,0,42\n"
                                                "HKCU,Software\\Pin,NoFlag,,7\n"
                                                "HKLM,Software\\Pin,,0,the default\n"
                                                "HKXX,Software\\Pin,Nowhere,0,x\n"
                                                "HKLM,Software\\Pin,Negative,1,-12abc\n");
    ProcessRegistrySections(store, *script, "Install1");
    SRegistryValue value;
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "Number", value));
    EXPECT_EQ(value.m_eType, ERegistryType::Number);
    EXPECT_EQ(value.m_iNumber, 42);
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "Text", value));
    EXPECT_EQ(value.m_eType, ERegistryType::Text);
    EXPECT_EQ(value.m_sText, "42");
    ASSERT_TRUE(store.GetValue(ERegistryRoot::CurrentUser, "Software\\Pin", "NoFlag", value));
    EXPECT_EQ(value.m_eType, ERegistryType::Text);
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "", value));
    EXPECT_EQ(value.m_sText, "the default");
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "Negative", value));
    // Reading the number stops at the first character that is no digit, so "-12abc" gives -12.
    EXPECT_EQ(value.m_iNumber, -12);
    EXPECT_FALSE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "Nowhere", value));
    // Together with the look in LocalMachine above, this shows that the HKXX record was dropped
    // and not sent to some other root.
    for (ERegistryRoot root : {ERegistryRoot::ClassesRoot, ERegistryRoot::Users})
        EXPECT_TRUE(store.ListSubkeys(root, "").empty()) << "an unknown root changes nothing";

    // ReadMachineValue gives 0 when it finds the value. It matches the key without regard to case,
    // turns a number into text, and takes a null name as the default value.
    std::string text;
    EXPECT_EQ(ReadMachineValue(store, "SOFTWARE\\PIN", "Number", text, 260), 0);
    EXPECT_EQ(text, "42");
    EXPECT_EQ(ReadMachineValue(store, "Software\\Pin", nullptr, text, 260), 0);
    EXPECT_NE(ReadMachineValue(store, "Software\\Gone", nullptr, text, 260), 0);
}

// A DelReg record removes its key with all subkeys, even when it names a single value: "Old,b"
// takes Old and Old\Sub, not just b. Fresh is named by both sections, so its final content shows
// the order: with the add first the key would be gone, and without the delete "stale" would remain
// beside "new".
TEST(RegistryEntriesTest, DelRegTakesTheWholeKeyBeforeAnyAddReg)
{
    CSetupTestFolder folder;
    CRegistryStore store;
    store.SetText(ERegistryRoot::LocalMachine, "Software\\Pin\\Old\\Sub", "a", "1");
    store.SetText(ERegistryRoot::LocalMachine, "Software\\Pin\\Old", "b", "2");
    store.SetText(ERegistryRoot::LocalMachine, "Software\\Pin\\Fresh", "stale", "3");
    // The AddReg comes first in the file; the DelReg still runs first.
    std::unique_ptr<CInfScript> script = Script("[Install1]\nAddReg = Adds\nDelReg = Dels\n"
                                                "[Adds]\nHKLM,Software\\Pin\\Fresh,new,0,yes\n"
                                                "[Dels]\nHKLM,Software\\Pin\\Old,b\nHKLM,Software\\Pin\\Fresh\n");
    ProcessRegistrySections(store, *script, "Install1");
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, "Software\\Pin\\Old"));
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, "Software\\Pin\\Old\\Sub"));
    std::vector<SRegistryValue> fresh = store.ListValues(ERegistryRoot::LocalMachine, "Software\\Pin\\Fresh");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].m_sName, "new");
}

// A field longer than the 259 characters a record's field takes (a line joined by its backslash,
// a long folder put in by a substitution) is not delivered, and the log says so with the line:
// a record whose key or value name is lost is left out, where it would have landed at the top of
// the store or over the key's default value; one whose value alone is lost is written empty,
// where an earlier install's value would otherwise outlive this one. A DelReg key too long
// deletes nothing.
TEST(RegistryEntriesTest, AFieldLongerThanARecordTakesIsSaidWithItsLine)
{
    // The values set here are what an earlier install left: Name must be overwritten with an empty
    // text, and Old must be deleted although the DelReg record before it is refused.
    CSetupTestFolder folder;
    CRegistryStore store;
    store.SetText(ERegistryRoot::LocalMachine, "Software\\Pin", "Name", "an earlier install's");
    store.SetText(ERegistryRoot::LocalMachine, "Software\\Pin\\Old", "a", "1");
    // Each long field runs over two lines of the file, joined by the backslash at the first's end.
    auto joined = [](char c, size_t length) { return std::string(200, c) + "\\\n" + std::string(length - 200, c); };
    std::string text = "[Install1]\nAddReg = Values\nDelReg = Dels\n[Values]\n";
    text += "HKLM,Software\\Pin,,0,the default\n";                                             // line 5
    text += "HKLM,Software\\Pin,Name,0," + joined('v', 300) + "\n";                            // line 6
    text += "HKLM,Software\\Pin," + joined('n', 300) + ",0,x\n";                               // line 8
    // "Software\" is 9 characters, so 9 fewer are added to make a key of exactly 300.
    text += "HKLM,Software\\" + joined('k', 300 - 9) + ",K,0,x\n";                             // line 10
    // Both key and value are too long here, so the record spans four lines, 12 to 15. One message
    // names both fields, and the lost key decides that nothing is written.
    text += "HKLM,Software\\" + joined('b', 300 - 9) + ",B,1,\\\n" + joined('9', 280) + "\n";  // line 12
    // The longest field that still fits: 259 characters are stored whole and nothing is logged.
    text += "HKLM,Software\\Pin,Fits,0," + joined('f', 259) + "\n";                            // line 16
    text += "[Dels]\n";
    text += "HKLM,Software\\" + joined('d', 300 - 9) + "\n";  // line 19
    text += "HKLM,Software\\Pin\\Old\n";
    folder.WriteFile("disc/setup.inf", text);
    // Loaded from disk because the messages name the script's path and the line in the file.
    std::unique_ptr<CInfScript> script = LoadInfScript("setup.inf", folder.Path() + "/disc", "");
    ASSERT_NE(script, nullptr);
    ProcessRegistrySections(store, *script, "Install1");

    SRegistryValue value;
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "Name", value));
    EXPECT_EQ(value.m_sText, "");
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "", value));
    EXPECT_EQ(value.m_sText, "the default");
    ASSERT_TRUE(store.GetValue(ERegistryRoot::LocalMachine, "Software\\Pin", "Fits", value));
    EXPECT_EQ(value.m_sText, std::string(259, 'f'));
    // The three are the default value, the emptied Name and Fits; the record with the long value
    // name left nothing behind.
    EXPECT_EQ(store.ListValues(ERegistryRoot::LocalMachine, "Software\\Pin").size(), 3u);
    EXPECT_TRUE(store.ListValues(ERegistryRoot::LocalMachine, "").empty()) << "nothing at the top of the store";
    EXPECT_TRUE(store.ListValues(ERegistryRoot::LocalMachine, "Software").empty());
    EXPECT_EQ(store.ListSubkeys(ERegistryRoot::LocalMachine, "Software"), std::vector<std::string>({"Pin"}));
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::LocalMachine, "Software\\Pin\\Old")) << "the next DelReg still runs";

    // The part shared by the five messages; the line number and section are filled in by the
    // helper below.
    const std::string place = "Setup: line %d of " + folder.Path() + "/disc/setup.inf, in [%s]: its ";
    auto line = [&](int number, const char* section, const std::string& rest) {
        return Replaced(Replaced(place, "%d", std::to_string(number)), "%s", section) + rest + "\n";
    };
    const std::string log = folder.ReadFile("crash.log");
    for (const std::string& said :
         {line(6, "Values",
               "value (field 5) holds 300 characters, more than the 259 a field of a record "
               "takes: the record is written with an empty value"),
          line(8, "Values",
               "value name (field 3) holds 300 characters, more than the 259 a field of a "
               "record takes: the record is not written"),
          line(10, "Values",
               "key (field 2) holds 300 characters, more than the 259 a field of a record "
               "takes: the record is not written"),
          line(12, "Values",
               "key (field 2) holds 300 characters and its value (field 5) 280, more than the 259 "
               "a field of a record takes: the record is not written"),
          line(19, "Dels",
               "key (field 2) holds 300 characters, more than the 259 a field of a record "
               "takes: no key is deleted for it")})
        EXPECT_EQ(CountOf(log, said), 1u) << said << "\n" << log;
    // Exactly the five records above are reported, so the fitting ones, joined lines included,
    // cause no message.
    EXPECT_EQ(CountOf(log, "Setup: line "), 5u) << log;

    // Many: the first eight by their lines, the rest counted.
    std::string many = "[Install1]\nAddReg = Values\n[Values]\n";
    for (int i = 0; i < 11; ++i)
        many += "HKLM,Software\\Many,Name" + std::to_string(i) + ",0," + joined('m', 260) + "\n";
    folder.WriteFile("many/setup.inf", many);
    script = LoadInfScript("setup.inf", folder.Path() + "/many", "");
    ASSERT_NE(script, nullptr);
    ProcessRegistrySections(store, *script, "Install1");
    // Only the values are too long, so all eleven records are written, those past the eighth
    // message too.
    EXPECT_EQ(store.ListValues(ERegistryRoot::LocalMachine, "Software\\Many").size(), 11u);
    // The log is appended to, so what the first script wrote is cut off by its length.
    const std::string manyLog = folder.ReadFile("crash.log").substr(log.size());
    EXPECT_EQ(CountOf(manyLog, "Setup: line "), 8u) << manyLog;
    EXPECT_EQ(CountOf(manyLog, "Setup: line 18 of "), 1u) << manyLog;  // the eighth
    EXPECT_EQ(CountOf(manyLog, "Setup: line 20 of "), 0u) << manyLog;
    EXPECT_EQ(
        CountOf(manyLog, "Setup: 3 more records of " + folder.Path() +
                             "/many/setup.inf have a field longer "
                             "than 259 characters: each is left out, or written with an empty value when only its "
                             "value is too long\n"),
        1u)
        << manyLog;
}

// RemoveEmptyVendorKey deletes the maker's key only when no product key is left below it. It is
// called after each product's removal: the first call finds GameTwo and keeps the key, the second
// finds it empty. It goes no higher, so Software stays though nothing is left in it.
TEST(RegistryEntriesTest, TheCompanyKeyStaysWhileAProductRemains)
{
    CSetupTestFolder folder;
    CRegistryStore store;
    store.CreateKey(ERegistryRoot::CurrentUser, "Software\\Maker\\GameOne");
    store.CreateKey(ERegistryRoot::CurrentUser, "Software\\Maker\\GameTwo");
    store.DeleteKeyTree(ERegistryRoot::CurrentUser, "Software\\Maker\\GameOne");
    RemoveEmptyVendorKey(store, ERegistryRoot::CurrentUser, "Maker");
    EXPECT_TRUE(store.KeyExists(ERegistryRoot::CurrentUser, "Software\\Maker"));
    store.DeleteKeyTree(ERegistryRoot::CurrentUser, "Software\\Maker\\GameTwo");
    RemoveEmptyVendorKey(store, ERegistryRoot::CurrentUser, "Maker");
    EXPECT_FALSE(store.KeyExists(ERegistryRoot::CurrentUser, "Software\\Maker"));
    EXPECT_TRUE(store.KeyExists(ERegistryRoot::CurrentUser, "Software"));
}

// A game folder with one real program, and a script with three shortcuts: one for the menu group,
// one sent to the desktop by its ninth field, and one whose target does not exist. The blank in
// "game dir" makes the tests cover quoting of the path.
class ShortcutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder.WriteFile("game dir/launcher", "#!/bin/sh\n");
        m_sGame = m_Folder.Path() + "/game dir";
        std::string text = "[InstallerSetup]\n"
                           "ProgramGroup = Pinwheel\n"
                           "Shortcut1 = \"Pinwheel\",launcher,\"-level \\\"One\\\" 100%\",\"The game\",%65600%\\pin.png,0\n"
                           "Shortcut2 = \"Pinwheel on the desktop\",launcher,,,,,,,%DESKTOP%\n"
                           "Shortcut3 = \"Nothing there\",missing\n";
        m_pScript = Script(text);
        // Both tokens must be replaced before CreateShortcuts runs, as the icon path and the
        // desktop folder are taken from the script.
        ReplaceDestinationToken(*m_pScript, 65600, m_sGame);
        ReplaceInScript(*m_pScript, "%DESKTOP%", DesktopFolder());
    }

    CSetupTestFolder m_Folder;
    std::string m_sGame;
    std::unique_ptr<CInfScript> m_pScript;
    std::vector<std::string> m_asErrors;
    // Collects errors as "title: text" where the installer would show them, so a test can compare
    // the whole list.
    std::function<void(const std::string&, const std::string&)> m_fnError =
        [this](const std::string& text, const std::string& title) { m_asErrors.push_back(title + ": " + text); };
};

TEST_F(ShortcutTest, DesktopEntriesInTheGroupAndOnTheDesktop)
{
    // Shortcut3's missing target is passed over: it makes no entry and reports no error.
    CreateShortcuts(*m_pScript, m_sGame, m_fnError);
    EXPECT_TRUE(m_asErrors.empty());
    EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>({"Pinwheel/", "Pinwheel/Pinwheel.desktop"}));
    EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>({"Pinwheel on the desktop.desktop"}));
    // The arguments are split into words and each is quoted: -level, One, 100%. The percent sign
    // is doubled because a single one starts a field code in an Exec line.
    EXPECT_EQ(m_Folder.ReadFile("home/data/applications/Pinwheel/Pinwheel.desktop"),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Pinwheel\nComment=The game\n"
              "Exec=\"" + m_sGame + "/launcher\" \"-level\" \"One\" \"100%%\"\n"
              "Path=" + m_sGame + "\nIcon=" + m_sGame + "/pin.png\nTerminal=false\n");

    // Made again, the links are replaced, not doubled.
    CreateShortcuts(*m_pScript, m_sGame, m_fnError);
    // Two is the group folder and its one entry, the same as after the first call.
    EXPECT_EQ(m_Folder.ListTree("home/data/applications").size(), 2u);

    // Works from the same script as the creation, and takes the emptied group folder along with
    // the entries.
    RemoveShortcuts(*m_pScript);
    EXPECT_EQ(m_Folder.ListTree("home/data/applications"), std::vector<std::string>());
    EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>());
    EXPECT_TRUE(fs::is_directory(m_Folder.Applications())) << "the applications folder itself stays";
}

// A plain file stands where the group folder should go. The failure is reported once and ends the
// whole run, so even the desktop shortcut, which does not go in the group, is not made.
TEST_F(ShortcutTest, AGroupThatCannotBeMadeStopsTheShortcuts)
{
    m_Folder.WriteFile("home/data/applications/Pinwheel", "a file in the way");
    CreateShortcuts(*m_pScript, m_sGame, m_fnError);
    EXPECT_EQ(m_asErrors, std::vector<std::string>({"Error: [1234] Creating of program group failed"}));
    EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>());
}

// A FIFO or a folder where a menu entry goes is the player's: it is neither waited on nor removed,
// the entry is not made and the setup log says why; the other entries are made.
TEST_F(ShortcutTest, AFifoOrAFolderInAnEntrysPlaceStaysAndIsSaid)
{
    const std::string entry = m_Folder.Applications() + "/Pinwheel/Pinwheel.desktop";
    for (const char* kind : {"a FIFO", "a folder"})
    {
        SCOPED_TRACE(kind);
        fs::create_directories(m_Folder.Applications() + "/Pinwheel");
        if (std::string(kind) == "a FIFO")
            MakeFifo(entry);
        else
            fs::create_directory(entry);
        // Opening a FIFO for writing normally blocks until someone reads it, so the call is run
        // under a helper that tells whether it finished without such a wait.
        EXPECT_TRUE(FinishesWithoutWaitingOn(entry, [&] { CreateShortcuts(*m_pScript, m_sGame, m_fnError); }));
        EXPECT_EQ(fs::is_fifo(entry), std::string(kind) == "a FIFO");
        EXPECT_EQ(fs::is_directory(entry), std::string(kind) == "a folder");
        // The log is kept across both rounds; the count is still 1 because the message ends with
        // the kind, which differs.
        EXPECT_EQ(CountOf(m_Folder.ReadFile("crash.log"),
                          "Setup: cannot write the shortcut " + entry + " (" + entry + ": it is " + kind + ")\n"),
                  1u)
            << m_Folder.ReadFile("crash.log");
        EXPECT_EQ(m_Folder.ListTree("home/Desktop"), std::vector<std::string>({"Pinwheel on the desktop.desktop"}));
        // Clears the place so that the next kind can be made there.
        fs::remove(entry);
    }
}

// Names are converted from cp1250 to UTF-8, and the program's path is escaped for the Exec line.
TEST(ShortcutFormatTest, ValuesAreEscaped)
{
    SShortcut shortcut;
    // The d is written as \x64 because a plain d after \xf3 would be read as another hex digit of
    // that escape.
    shortcut.m_sName = "Gra \xb3\xf3\x64\x9f";  // cp1250: "Gra łódź"
    shortcut.m_sTarget = "run$me\"now";
    shortcut.m_sTargetFolder = "/opt/x";
    shortcut.m_sArguments = "plain";
    std::string entry = FormatDesktopEntry(shortcut);
    EXPECT_NE(entry.find("Name=Gra \xc5\x82\xc3\xb3\x64\xc5\xba\n"), std::string::npos) << entry;
    // Two layers of escaping apply: inside the quotes $ and " each get a backslash, and that
    // backslash is then doubled as in any string of the entry. So $me becomes \\$me in the file.
    EXPECT_NE(entry.find("Exec=\"/opt/x/run\\\\$me\\\\\"now\" \"plain\"\n"), std::string::npos) << entry;
}

} // namespace
