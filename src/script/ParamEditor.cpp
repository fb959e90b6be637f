/*
 * Gives the developer a typed line for reading and setting Java fields on live script objects,
 * such as Door.speed@Gate1 5. OnKey edits the line, and Enter hands it to Assign, which runs it as
 * a command when it starts with "!" and otherwise finds the class and field and goes through the
 * matching objects. Values set are kept in m_aModified, which !save writes as lines that !load
 * feeds back through Assign. Tab completes a reference in stages: class, field, object. Entries
 * hook themselves into a page of the single editor, and either side unhooks the other when it goes
 * away.
 */
#include "script/ParamEditor.h"

#include "core/Console.h"
#include "platform/CLocale.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/KeyCodes.h"
#include "platform/TextCase.h"
#include "script/GSObject.h"
#include "script/JavaLocalFrame.h"
#include "script/JavaText.h"
#include "script/ScriptManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The field types the editor can write, in the order a field is looked up by.
enum EEditorType : int
{
    EditorChar,
    EditorByte,
    EditorInt,
    EditorLong,
    EditorShort,
    EditorFloat,
    EditorDouble,
    EditorBoolean,
    EditorString,
    // Also stands for "no type" in a field that was not found.
    EditorTypeCount,
};

// Indexed by EEditorType, so the order must follow the enum; otherwise a field found under one
// signature would be written with the setter of another type.
constexpr const char* EditorSignatures[EditorTypeCount] = {"C", "B", "I", "J", "S", "F", "D", "Z",
                                                           "Ljava/lang/String;"};

// Candidates of a completion are compared up to this many characters.
constexpr size_t CandidateLength = 63;

// The result of a lookup; a null m_pId means that no field was found, and the type then means
// nothing.
struct SEditorField
{
    jfieldID m_pId = nullptr;
    EEditorType m_eType = EditorTypeCount;
};

// JNI finds a field only by its exact signature, and the user gives none, so each supported type
// is tried in turn. A field of another type, such as an array, ends as not found.
SEditorField FindEditorField(JNIEnv* env, jobject classRef, const char* name)
{
    SEditorField field;
    if (!env || !classRef || !*name)
        return field;
    for (int type = 0; type < EditorTypeCount; ++type)
    {
        field.m_pId = env->GetFieldID(static_cast<jclass>(classRef), name, EditorSignatures[type]);
        if (field.m_pId)
        {
            field.m_eType = EEditorType(type);
            return field;
        }
        // A failed GetFieldID leaves a NoSuchFieldError pending, and the next lookup must not be
        // made with an exception waiting.
        env->ExceptionClear();
    }
    return field;
}

// Formats into a buffer of PrintSize, so a longer result is cut to PrintSize - 1 characters and
// still terminated.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char text[CParamEditor::PrintSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// The value text as a word: a loaded line brings its line end along.
std::string_view Word(std::string_view value)
{
    // Strips line ends and blanks from the end only: "true\r\n" becomes "true". Without this a
    // loaded line would match none of the words in ParseBoolean.
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
        value.remove_suffix(1);
    return value;
}

// The four words count as true in upper or lower case; other text is read as a number, where 0 is
// false and 0.5 is true.
bool ParseBoolean(const std::string& value)
{
    const std::string_view word = Word(value);
    for (const char* yes : {"true", "t", "yes", "y"})
        if (EqualsNoCase(word, yes))
            return true;
    return ReadDoubleInCLocale(value.c_str()) != 0.0;
}

// Java chars are UTF-16 while the editor works in Windows-1250 bytes, so a plain cast would be
// wrong above 127: byte 0xB3 becomes U+0142. ByteOf is the way back.
char16_t CharOf(char byte)
{
    const std::u16string text = CodePageToUtf16(std::string_view(&byte, 1), ECodePage::Windows1250);
    return text.empty() ? u'\0' : text[0];
}

char ByteOf(char16_t character)
{
    const std::string bytes = Utf16ToCodePage(std::u16string_view(&character, 1), ECodePage::Windows1250);
    return bytes.empty() ? '\0' : bytes[0];
}

// Converts the value text for the field type, writes it into the object's field and answers the
// value as printed.
std::string WriteField(JNIEnv* env, jobject peer, const SEditorField& field, const std::string& value)
{
    // Each case converts the text first and touches the object only when peer is set, so a null
    // peer gives just the printed form. Assign uses that to have a value to record when no object
    // matches.
    const jfieldID id = field.m_pId;
    switch (field.m_eType)
    {
    case EditorChar:
    {
        // Only the first byte of the value counts; an empty value gives the zero character.
        const char byte = value.empty() ? '\0' : value[0];
        if (peer)
            env->SetCharField(peer, id, CharOf(byte));
        return Format("%c", byte);
    }
    case EditorByte:
    {
        // The number ends at the first character that is no digit, so a line end after it does no
        // harm. The cast keeps the low 8 bits: "200" is stored as -56, and the printed text shows
        // the stored number.
        const int8_t number = int8_t(strtol(value.c_str(), nullptr, 10));
        if (peer)
            env->SetByteField(peer, id, number);
        return Format("%d", number);
    }
    case EditorInt:
    {
        // Read as 64 bits and then narrowed to the low 32: "4294967295" becomes -1.
        const int32_t number = int32_t(strtoll(value.c_str(), nullptr, 10));
        if (peer)
            env->SetIntField(peer, id, number);
        return Format("%d", number);
    }
    case EditorLong:
    {
        // There is no narrowing here: a number beyond 64 bits stops at the largest or smallest
        // value.
        const long long number = strtoll(value.c_str(), nullptr, 10);
        if (peer)
            env->SetLongField(peer, id, number);
        return Format("%lld", number);
    }
    case EditorShort:
    {
        // Narrowed to 16 bits: "40000" is stored as -25536.
        const int16_t number = int16_t(strtol(value.c_str(), nullptr, 10));
        if (peer)
            env->SetShortField(peer, id, number);
        return Format("%hd", number);
    }
    case EditorFloat:
    {
        // Read in the C locale, so "2.5" means the same whatever decimal sign the system's
        // language uses. The text answered has six decimals, and it is what Assign records.
        const float number = float(ReadDoubleInCLocale(value.c_str()));
        if (peer)
            env->SetFloatField(peer, id, number);
        return Format("%f", double(number));
    }
    case EditorDouble:
    {
        const double number = ReadDoubleInCLocale(value.c_str());
        if (peer)
            env->SetDoubleField(peer, id, number);
        return Format("%f", number);
    }
    case EditorBoolean:
    {
        const bool on = ParseBoolean(value);
        if (peer)
            env->SetBooleanField(peer, id, on ? JNI_TRUE : JNI_FALSE);
        return on ? "true" : "false";
    }
    case EditorString:
        if (peer)
        {
            jstring text = Cp1250ToJavaString(env, value);
            env->SetObjectField(peer, id, text);
            // Dropped at once because Assign may come here for many objects in a row, and local
            // references would pile up until the native call returns.
            env->DeleteLocalRef(text);
        }
        return Format("\"%s\"", value.c_str());
    case EditorTypeCount:
        break;
    }
    return "";
}

// The field's value as printed.
std::string ReadField(JNIEnv* env, jobject peer, const SEditorField& field)
{
    // Peer must not be null here, unlike in WriteField; ForEachObjectOf passes on only objects
    // that have one.
    const jfieldID id = field.m_pId;
    switch (field.m_eType)
    {
    case EditorChar:
        return Format("%c", ByteOf(env->GetCharField(peer, id)));
    case EditorByte:
        return Format("%d", env->GetByteField(peer, id));
    case EditorInt:
        return Format("%d", env->GetIntField(peer, id));
    case EditorLong:
        return Format("%lld", static_cast<long long>(env->GetLongField(peer, id)));
    case EditorShort:
        return Format("%hd", env->GetShortField(peer, id));
    case EditorFloat:
        return Format("%f", double(env->GetFloatField(peer, id)));
    case EditorDouble:
        return Format("%f", env->GetDoubleField(peer, id));
    case EditorBoolean:
        return env->GetBooleanField(peer, id) ? "true" : "false";
    case EditorString:
    {
        auto text = static_cast<jstring>(env->GetObjectField(peer, id));
        std::string bytes = JavaStringToCp1250(env, text);
        // Released for each object, for the same reason as in WriteField.
        env->DeleteLocalRef(text);
        return Format("\"%s\"", bytes.c_str());
    }
    case EditorTypeCount:
        break;
    }
    return "";
}

// The live objects of the class (or a class derived from it), of the name when one is given, in
// the order they were made.
template <class FVisit> void ForEachObjectOf(const CScriptClass* record, const std::string* name, FVisit visit)
{
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager || !record)
        return;
    const std::vector<CGSObject*>& objects = manager->GetLivePeers();
    // Goes by index and reads the size again each round, so no iterator is held while visit runs.
    for (size_t i = 0; i < objects.size(); ++i)
    {
        CGSObject* object = objects[i];
        // Empty slots, objects being destroyed and objects without a peer or class are passed
        // over, so visit can use the peer unchecked. The name has to match exactly, case included,
        // though completion ignores case.
        if (object && !object->IsDestroying() && object->GetPeer() && object->GetClass() &&
            object->GetClass()->IsDescendantOf(record) && (!name || object->GetName() == *name))
            visit(*object);
    }
}

// Where two candidates first differ, counting each cut to CandidateLength.
size_t FirstDifference(const std::string& a, const std::string& b)
{
    // "health" and "healing" give 4. When one is the beginning of the other, the result is the
    // shorter length: "speed" and "speedMax" give 5.
    const size_t length = std::min({a.size(), b.size(), CandidateLength});
    size_t at = 0;
    while (at < length && a[at] == b[at])
        ++at;
    return at;
}

// Takes no notice of its parameters: each call flips between hidden and shown.
int32_t ConsoleToggleEditor(std::span<const CConsoleParam>)
{
    CParamEditor& editor = CParamEditor::Instance();
    editor.SetHidden(!editor.IsHidden());
    return ConsoleCommandDone;
}
} // namespace

// ---------------------------------------------------------------------------------------------

CParamEditor& CParamEditor::Instance()
{
    // Made on first use, which may be from the constructor of an entry.
    static CParamEditor editor;
    return editor;
}

CParamEditor::CParamEditor()
{
    Reset();
}

// Entries are not owned and may outlive the editor. With m_pPage cleared, their destructors leave
// at once instead of reaching into a page that is gone.
CParamEditor::~CParamEditor()
{
    for (SPage& page : m_aPages)
        for (CParamEditorEntry* entry : page.m_apEntries)
            entry->m_pPage = nullptr;
}

void CParamEditor::Reset()
{
    // Must come before m_aPages is cleared below, for the entries still point at these pages.
    for (SPage& page : m_aPages)
        for (CParamEditorEntry* entry : page.m_apEntries)
            entry->m_pPage = nullptr;
    m_aModified.clear();
    m_sFileName = DefaultFileName;
    m_bHidden = true;
    memset(m_sLine, 0, sizeof m_sLine);
    m_iCursor = 0;
    m_iScroll = 0;
    m_asOutput.clear();
    m_asHistory.clear();
    m_iHistoryIndex = 0;
    m_aPages.clear();
    // At least the first page has to exist again before the current page is set, because clearing
    // the list left the old pointer without a page. Entries made earlier are not put back on it.
    m_aPages.push_back({FirstPageName, 0, {}, {}});
    m_pCurrentPage = &m_aPages.front();
}

void CParamEditor::RegisterConsoleCommand()
{
    CConsole& console = CConsole::Instance();
    // The lookup makes a repeated call harmless: the command is registered once.
    if (!console.FindCommand("ParamEditor"))
        console.RegisterCommand(ConsoleToggleEditor, "ParamEditor");
}

// Adds one element to the output, cut to PrintSize - 1 characters. Scrolling counts these
// elements.
void CParamEditor::Print(const char* format, ...)
{
    char text[PrintSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    m_asOutput.emplace_back(text);
}

void CParamEditor::SetLine(std::string_view text)
{
    // The line holds 255 characters whatever is put in it: a long history entry or completion is
    // cut, never written past the line.
    const size_t length = std::min(text.size(), LineSize - 1);
    // The text must not lie inside m_sLine, since memcpy does not allow overlap; callers pass
    // history entries, completions or "". The cursor goes to the end of the text, where the key
    // handling expects it.
    memcpy(m_sLine, text.data(), length);
    m_sLine[length] = '\0';
    m_iCursor = int32_t(length);
}

// ---------------------------------------------------------------------------------------------
// Keys

void CParamEditor::OnKey(int32_t iKeyCode, char character)
{
    if (m_bHidden)
        return;
    switch (iKeyCode)
    {
    case KeyBackspace:
        // The cursor sits at the end of the text, so deleting a character is just moving the
        // terminator one back.
        if (m_iCursor > 0)
            m_sLine[--m_iCursor] = '\0';
        break;
    case KeyTab:
        m_sLine[m_iCursor] = '\0';
        // Complete answers the cursor as it was when nothing fits, so the typed line then stays.
        m_iCursor = Complete();
        break;
    case KeyEnter:
    case KeyNumpadEnter:
        EnterLine();
        break;
    case KeyHome:
        ScrollHome();
        break;
    case KeyPageUp:
        ScrollBack(1);
        break;
    case KeyPageDown:
        ScrollForward(1);
        break;
    case KeyEnd:
        ScrollEnd();
        break;
    case KeyUp:
        RecallHistory(-1);
        break;
    case KeyDown:
        RecallHistory(1);
        break;
    case KeyDelete:
        SetLine("");
        break;
    default:
        // The cast matters where char is signed: a byte above 127 would otherwise compare as
        // negative. The last place in the line is kept for the terminator.
        if (uint8_t(character) >= 32 && uint8_t(character) <= 127 && m_iCursor < int32_t(LineSize - 1))
        {
            m_sLine[m_iCursor++] = character;
            m_sLine[m_iCursor] = '\0';
        }
        // Reached for other keys too, whether or not they added a character. It puts the index one
        // past the newest entry, so with 3 entries the next Up recalls entry 2, the newest.
        m_iHistoryIndex = int32_t(m_asHistory.size());
        break;
    }
}

void CParamEditor::EnterLine()
{
    if (m_iCursor == 0)
        return;
    m_sLine[m_iCursor] = '\0';
    // A copy is needed, because SetLine empties the buffer before Assign gets the text.
    const std::string line = m_sLine;
    // The line is echoed before it is carried out, so its results stand below it in the output.
    m_asOutput.push_back(line);
    SetLine("");
    Assign(line.c_str(), false);
}

void CParamEditor::RecallHistory(int32_t iStep)
{
    // The test also guards the clamp, whose upper bound would be -1 with no entries.
    if (m_asHistory.empty())
        return;
    // Stops at both ends: with 3 entries, Down at entry 2 shows entry 2 again, and Up at entry 0
    // stays there.
    m_iHistoryIndex = std::clamp(m_iHistoryIndex + iStep, 0, int32_t(m_asHistory.size()) - 1);
    SetLine(m_asHistory[size_t(m_iHistoryIndex)]);
}

// ---------------------------------------------------------------------------------------------
// Assignments and commands

int CParamEditor::SplitReference(std::string_view text, std::string& className, std::string& fieldName,
                                 std::string& objectName)
{
    // The result tells how much was given: 0 for a class, 1 with a field, 2 with an object too.
    // "Door.speed@Gate1 5" gives Door, speed, Gate1 and 2; the value after the blank is not looked
    // at.
    className.clear();
    fieldName.clear();
    objectName.clear();
    const std::string_view reference = text.substr(0, text.find(' '));
    // The "@" is searched for only behind the dot, so "Door@Gate1" counts as one long class name
    // with result 0.
    const size_t dot = reference.find('.');
    if (dot == std::string_view::npos)
    {
        className = reference;
        return 0;
    }
    className = reference.substr(0, dot);
    const std::string_view rest = reference.substr(dot + 1);
    const size_t at = rest.find('@');
    if (at == std::string_view::npos)
    {
        fieldName = rest;
        return 1;
    }
    fieldName = rest.substr(0, at);
    // May be empty: "Door.speed@" still answers 2.
    objectName = rest.substr(at + 1);
    return 2;
}

// Reads a field when the text holds just a reference, and sets it when a blank follows. Lines from
// a file skip the history and the commands, so a "!load" inside a loaded file is taken as a
// reference and not run.
void CParamEditor::Assign(const char* text, bool bFromFile)
{
    if (!text)
        return;
    if (!bFromFile)
    {
        // Stored before the command is tried, so commands can be recalled as well.
        m_asHistory.emplace_back(text);
        m_iHistoryIndex = int32_t(m_asHistory.size());
        if (ExecuteCommand(text))
            return;
    }
    std::string className, fieldName, objectName;
    const int kind = SplitReference(text, className, fieldName, objectName);
    const char* blank = strchr(text, ' ');
    // The blank decides, not the value: "Door.speed" shows the field, while "Door.speed " sets it
    // from an empty value.
    const bool hasValue = blank != nullptr;
    const std::string value = hasValue ? std::string(blank + 1) : std::string();

    CScriptManager* manager = CScriptManager::Instance();
    JNIEnv* env = manager ? manager->GetEnv() : nullptr;
    CScriptClass* record = FindScriptClass(className.c_str());
    // A class alone, an unknown class or a missing environment all end as a field without an id
    // and share the message below. Past that test, manager and env are therefore known to be
    // non-null.
    const SEditorField field =
        record && kind != 0 ? FindEditorField(env, record->m_pClass, fieldName.c_str()) : SEditorField {};
    if (!field.m_pId)
    {
        Print("Class <%s> has no field '%s' or wrong field type!", className.c_str(), fieldName.c_str());
        return;
    }
    // Null means all objects of the class, which differs from an empty name: that one matches only
    // objects whose name is empty.
    const std::string* name = kind == 2 ? &objectName : nullptr;

    if (hasValue)
    {
        // The value as it is written: recorded even when no object took it.
        std::string written = WriteField(env, nullptr, field, value);
        int set = 0;
        ForEachObjectOf(record, name, [&](CGSObject& object) {
            written = WriteField(env, object.GetPeer(), field, value);
            manager->CheckJavaException();
            Print("Object <%s:%X>.%s set to <%s>", object.GetName().c_str(), unsigned(object.GetHandle()),
                  fieldName.c_str(), written.c_str());
            ++set;
        });
        if (set == 0)
            Print("No objects of class <%s>", className.c_str());
        // Built from the reference as typed, so "Door.speed" and "Door.speed@Gate1" are kept as
        // two separate entries.
        const std::string key = name ? className + "." + fieldName + "@" + objectName : className + "." + fieldName;
        // A later value for the same reference replaces the earlier one. The flag is what !view
        // shows as "(from file)".
        m_aModified[key] = {written, bFromFile};
        return;
    }

    int shown = 0;
    ForEachObjectOf(record, name, [&](CGSObject& object) {
        const std::string current = ReadField(env, object.GetPeer(), field);
        manager->CheckJavaException();
        Print("Object <%s:%X>.%s=%s", object.GetName().c_str(), unsigned(object.GetHandle()), fieldName.c_str(),
              current.c_str());
        ++shown;
    });
    // The read form tells a missing name from a class without objects; reading leaves m_aModified
    // untouched.
    if (shown == 0 && name)
        Print("No objects of class <%s> with name <%s>", className.c_str(), objectName.c_str());
    else if (shown == 0)
        Print("No objects of class <%s>", className.c_str());
}

// True means that the text was meant as a command, even when it failed or is unknown, so that
// Assign does not go on to treat it as a reference.
bool CParamEditor::ExecuteCommand(const char* text)
{
    if (!text || text[0] != '!')
        return false;
    const char* blank = strchr(text, ' ');
    const std::string word = blank ? std::string(text, blank) : std::string(text);
    const std::string argument = blank ? std::string(blank + 1) : std::string();

    if (word == "!save")
    {
        // The name is remembered: a later !save or !load without an argument uses the same file,
        // until Reset restores the default.
        if (!argument.empty())
            m_sFileName = argument;
        std::string text;
        // One line for each entry, reference, blank, value: the form Assign takes apart when the
        // file is loaded.
        for (const auto& [key, value] : m_aModified)
            text += key + " " + value.first + "\n";
        std::string error;
        if (!CFileSystem::WriteWholeFile(m_sFileName, text, &error))
        {
            Print("Can't create output file (\"%s\")!", m_sFileName.c_str());
            Print("(%s)", error.c_str());
            return true;
        }
        Print("Saving to file \"%s\"", m_sFileName.c_str());
    }
    else if (word == "!load")
    {
        if (!argument.empty())
            m_sFileName = argument;
        FILE* file = CFileSystem::OpenFile(m_sFileName, "r");
        if (!file)
        {
            Print("Can't open file (\"%s\")!", m_sFileName.c_str());
            return true;
        }
        Print("Loading from file \"%s\"", m_sFileName.c_str());
        char line[1024];
        // Passing true keeps these lines out of the typed history and marks their values as coming
        // from the file. Values already in m_aModified stay unless a line names the same
        // reference.
        while (fgets(line, sizeof line, file))
            Assign(line, true);
        fclose(file);
    }
    else if (word == "!view")
    {
        Print("-------- Modified fields --------");
        for (const auto& [key, value] : m_aModified)
            Print("%s = %s %s", key.c_str(), value.first.c_str(), value.second ? "(from file)" : "");
    }
    else
    {
        Print("Unknown command: \"%s\"", word.c_str());
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Completion

int32_t CParamEditor::Complete()
{
    Print("%s", "");
    // Only the part before the first blank is completed, and the completion replaces the whole
    // line, so a value typed after the blank goes with it.
    const std::string line(m_sLine, size_t(m_iCursor));
    const std::string completed = CompleteReference(line.substr(0, line.find(' ')));
    if (completed.empty())
        return m_iCursor;
    SetLine(completed);
    return m_iCursor;
}

namespace
{
// The completion of a typed prefix from its candidates: the one candidate, or, of several (each
// printed), the last one cut where any two neighbours first differ, when that keeps at least the
// prefix. "" when nothing is completed.
std::string ChooseCompletion(CParamEditor& editor, const std::vector<std::string>& candidates, size_t limit,
                             size_t prefixLength)
{
    // A single candidate is taken whole; the cut to CandidateLength applies only among several.
    if (candidates.size() == 1)
        return candidates[0];
    if (candidates.empty())
        return "";
    size_t length = limit;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        editor.Print("%s", candidates[i].c_str());
        // For "speed" and "speedMax" the length drops to 5, so a typed "sp" grows to "speed" and
        // the user types on from there.
        if (i > 0)
            length = std::min(length, FirstDifference(candidates[i - 1], candidates[i]));
    }
    // Can happen because object names are matched without regard to case: "Gate1" and "gate2" both
    // fit "ga" but differ at 0. Completing would then shorten what was typed.
    if (length < prefixLength)
        return "";
    const std::string& last = candidates.back();
    return last.substr(0, std::min({length, last.size(), CandidateLength}));
}

// Debug.CompleteFieldMember(class, prefix): the game's candidates for a field name.
std::vector<std::string> FieldCandidates(JNIEnv* env, CScriptManager& manager, jclass classRef,
                                         const std::string& prefix)
{
    std::vector<std::string> names;
    jclass debug = env->FindClass("Debug");
    jmethodID complete = debug ? env->GetStaticMethodID(debug, "CompleteFieldMember",
                                                        "(Ljava/lang/Class;Ljava/lang/String;)[Ljava/lang/String;")
                               : nullptr;
    if (!complete)
    {
        // Covers both failures, a missing class and a missing method, each of which leaves an
        // exception pending. Completion then simply has no candidates.
        env->ExceptionClear();
        return names;
    }
    auto result = static_cast<jobjectArray>(
        env->CallStaticObjectMethod(debug, complete, classRef, Cp1250ToJavaString(env, prefix)));
    manager.CheckJavaException();
    // Also null when the Java method threw, so the array is looked at only after this test.
    if (!result)
        return names;
    const jsize count = env->GetArrayLength(result);
    for (jsize i = 0; i < count; ++i)
    {
        auto name = static_cast<jstring>(env->GetObjectArrayElement(result, i));
        names.push_back(JavaStringToCp1250(env, name));
        // Released one by one, since the number of candidates is up to the game and may exceed
        // what the caller's local frame was made for.
        env->DeleteLocalRef(name);
    }
    return names;
}

// Debug.CheckClassMember(class name, field name).
bool IsClassMember(JNIEnv* env, CScriptManager& manager, const std::string& className, const std::string& fieldName)
{
    jclass debug = env->FindClass("Debug");
    jmethodID check =
        debug ? env->GetStaticMethodID(debug, "CheckClassMember", "(Ljava/lang/String;Ljava/lang/String;)Z") : nullptr;
    if (!check)
    {
        // As in FieldCandidates, the pending exception is cleared; the answer false makes the
        // caller print "No such member".
        env->ExceptionClear();
        return false;
    }
    const jboolean member = env->CallStaticBooleanMethod(debug, check, Cp1250ToJavaString(env, className),
                                                         Cp1250ToJavaString(env, fieldName));
    manager.CheckJavaException();
    return member == JNI_TRUE;
}
} // namespace

std::string CParamEditor::CompleteReference(const std::string& reference)
{
    std::string className, fieldName, objectName;
    // The kind picks the stage: a lone class name is completed from the script classes, a field
    // through the game's Debug class, and an object from the live objects.
    const int kind = SplitReference(reference, className, fieldName, objectName);
    CScriptManager* manager = CScriptManager::Instance();
    if (!manager)
        return "";

    if (kind == 0)
    {
        // The first fitting class in the manager's order wins, without listing the others, and its
        // own spelling replaces the typed one.
        for (const CScriptClass& record : manager->GetClasses())
            if (StartsWithNoCase(record.m_sName, className))
                return record.m_sName;
        Print("No matching Walnut class.");
        return "";
    }

    JNIEnv* env = manager->GetEnv();
    if (!env)
        return "";
    // The helpers called below leave local references behind, such as the Debug class and the
    // converted strings; the frame releases them when this function returns.
    CJavaLocalFrame frame(env, 256);
    jclass classRef = env->FindClass(className.c_str());
    if (!classRef)
    {
        // FindClass leaves an exception pending on failure. It needs the exact name, so a class
        // typed in the wrong case has to be completed before its fields.
        env->ExceptionClear();
        Print("No such class.");
        return "";
    }
    if (kind == 1)
    {
        const std::string completion = ChooseCompletion(*this, FieldCandidates(env, *manager, classRef, fieldName),
                                                         CandidateLength, fieldName.size());
        // The candidates are bare field names, so the class is put back in front.
        return completion.empty() ? "" : className + "." + completion;
    }

    // Checked before the objects are searched, so that no object name is offered for a field the
    // class does not have.
    if (!IsClassMember(env, *manager, className, fieldName))
    {
        Print("No such member");
        return "";
    }
    const CScriptClass* record = FindScriptClass(className.c_str());
    if (!record)
    {
        Print("No such GS class");
        return "";
    }
    std::vector<std::string> names;
    ForEachObjectOf(record, nullptr, [&](CGSObject& object) {
        if (StartsWithNoCase(object.GetName(), objectName))
            names.push_back(object.GetName());
    });
    // The limit hardly matters here: with several names, FirstDifference and the final cut both
    // stop at CandidateLength.
    const std::string completion = ChooseCompletion(*this, names, 10000, objectName.size());
    return completion.empty() ? "" : className + "." + fieldName + "@" + completion;
}

// ---------------------------------------------------------------------------------------------
// Pages

CParamEditor::SPage* CParamEditor::FindPage(const char* name)
{
    // Page names match in upper or lower case, and a null name is taken as "".
    for (SPage& page : m_aPages)
        if (EqualsNoCase(page.m_sName, name ? name : ""))
            return &page;
    return nullptr;
}

// Makes the page current whether it is new or was found, so entries constructed next go to it.
// Asking twice for the same name adds no second page.
CParamEditor::SPage* CParamEditor::AddPage(const char* name)
{
    SPage* page = FindPage(name);
    if (!page)
    {
        std::string pageName = name ? name : "";
        pageName.resize(std::min<size_t>(pageName.size(), 127));
        // The index is the page's position in the list. m_pCurrentPage and the entries keep
        // pointers to pages, so the container must leave its elements in place when others are
        // added or removed.
        m_aPages.push_back({pageName, int32_t(m_aPages.size()), {}, {}});
        page = &m_aPages.back();
    }
    m_pCurrentPage = page;
    return page;
}

void CParamEditor::RemovePage(int32_t iPosition)
{
    if (iPosition < 0 || iPosition >= int32_t(m_aPages.size()))
        return;
    auto page = std::next(m_aPages.begin(), iPosition);
    // The entries live on without a page; their pointers have to be cleared before the page is
    // erased.
    for (CParamEditorEntry* entry : page->m_apEntries)
        entry->m_pPage = nullptr;
    // Worked out before the erase, since the page can no longer be looked at afterwards.
    const bool wasCurrent = &*page == m_pCurrentPage;
    m_aPages.erase(page);
    int32_t index = 0;
    // Indexes must equal positions again, because NextPage and PreviousPage step through the list
    // by them.
    for (SPage& other : m_aPages)
        other.m_iIndex = index++;
    if (wasCurrent)
        m_pCurrentPage = m_aPages.empty() ? nullptr : &m_aPages.front();
}

void CParamEditor::NextPage()
{
    if (!m_pCurrentPage || m_pCurrentPage->m_iIndex + 1 >= GetPageCount())
        return;
    // Leaving the first page puts its output back to the newest lines, so the user does not return
    // to an old position.
    if (m_pCurrentPage->m_iIndex == 0)
        m_iScroll = 0;
    m_pCurrentPage = &*std::next(m_aPages.begin(), m_pCurrentPage->m_iIndex + 1);
}

void CParamEditor::PreviousPage()
{
    if (!m_pCurrentPage || m_pCurrentPage->m_iIndex == 0)
        return;
    m_pCurrentPage = &*std::next(m_aPages.begin(), m_pCurrentPage->m_iIndex - 1);
}

// Answers false when the page or the entry is missing. Unlike page names, entry names must match
// exactly, and the first entry of that name is taken.
bool CParamEditor::ShowEntry(const char* pageName, const char* entryName)
{
    SPage* page = FindPage(pageName);
    if (!page)
        return false;
    for (CParamEditorEntry* entry : page->m_apEntries)
        if (entry->m_sName == (entryName ? entryName : ""))
        {
            page->m_apShown.push_back(entry);
            return true;
        }
    return false;
}

bool CParamEditor::HideEntry(const char* pageName, const char* entryName)
{
    SPage* page = FindPage(pageName);
    if (!page)
        return false;
    const size_t before = page->m_apShown.size();
    page->m_apShown.remove_if([&](CParamEditorEntry* entry) { return entry->m_sName == (entryName ? entryName : ""); });
    // The change in length tells whether an entry of that name was shown at all. The entry stays
    // on the page and can be shown again.
    return page->m_apShown.size() != before;
}

void CParamEditor::ScrollHome()
{
    // m_iScroll counts lines back from the newest: 0 is the end, the size of the output is the
    // top. It moves only on the first page.
    if (OnFirstPage())
        m_iScroll = int32_t(m_asOutput.size());
}

void CParamEditor::ScrollEnd()
{
    if (OnFirstPage())
        m_iScroll = 0;
}

void CParamEditor::ScrollBack(int32_t iLines)
{
    // Kept between 0 and the number of output lines by this bound and the one in ScrollForward.
    if (OnFirstPage())
        m_iScroll = std::min(m_iScroll + iLines, int32_t(m_asOutput.size()));
}

void CParamEditor::ScrollForward(int32_t iLines)
{
    if (OnFirstPage())
        m_iScroll = std::max(m_iScroll - iLines, 0);
}

// ---------------------------------------------------------------------------------------------

CParamEditorEntry::CParamEditorEntry(const char* name) : m_sName(name ? name : "noname")
{
    // Names are cut to 31 characters, and ShowEntry and HideEntry compare with the cut name.
    m_sName.resize(std::min<size_t>(m_sName.size(), 31));
    CParamEditor& editor = CParamEditor::Instance();
    CParamEditor::SPage* page = editor.m_pCurrentPage;
    // The first page takes no entries. When it is current, the entry goes to the second page, or
    // to none when there is just one; an entry without a page stays without one even if pages are
    // added later.
    if (page && page->m_iIndex == 0)
        page = editor.GetPageCount() > 1 ? &*std::next(editor.m_aPages.begin()) : nullptr;
    m_pPage = page;
    if (m_pPage)
        m_pPage->m_apEntries.push_back(this);
}

CParamEditorEntry::~CParamEditorEntry()
{
    // Null when the entry never had a page, or when the page was removed or the editor reset; no
    // list holds it then.
    if (!m_pPage)
        return;
    // Both lists hold plain pointers, so the entry has to leave each of them before its memory is
    // gone.
    m_pPage->m_apEntries.remove(this);
    m_pPage->m_apShown.remove(this);
}
