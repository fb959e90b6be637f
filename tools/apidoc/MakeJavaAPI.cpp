// Writes the Java API reference from the engine's Java sources and the tables the engine registers
// from: every registrar runs with the script host recording (no Java VM), and the records, with
// each class, constant, field, constructor and method read from java/*.java, become
// docs/JavaAPI.md. A native's or a handler's line is its table's; every other member's is the
// "/** ... */" comment above it in its source (the reference test fails on a member without one). With
// --walker it also writes NativeWalk.java, a Java class that calls every native that can refuse
// a call once, with null references and zero numbers, for the guarded-natives test; with
// --finite-walker FiniteWalk.java, which calls every native with a number that is not finite in
// each argument that must be finite, for the finite-numbers test.
//
//   MakeJavaAPI --markdown <file> --java-sources <folder> [--walker <file>] [--finite-walker <file>]
#include "app/EngineRegistrars.h"
#include "core/EngineGlobals.h"
#include "script/HandlerBindings.h"
#include "script/ScriptManager.h"
#include "JavaSourceReader.h"
#include "OutputFile.h"
#include "ToolCommandLine.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// "static Vector RotateVector(Vector, float, Vector)": the declaration Java code calls.
std::string JavaDeclaration(const SNativeRecord& native)
{
    // Position 0 of a signature is the return type and positions 1 to m_uArgumentCount are the
    // arguments; every loop over a native's arguments here counts the same way.
    std::string text = native.m_bStatic ? "static " : "";
    text += JavaTypeOfSignature(native.m_sSignature, 0) + " " + native.m_sMethod + "(";
    for (int n = 1; n <= native.m_uArgumentCount; ++n)
        text += (n > 1 ? ", " : "") + JavaTypeOfSignature(native.m_sSignature, n);
    return text + ")";
}

// The text of the "Called on" column. Static is asked first because a static native has no object,
// so m_iObject matters only for the others; what is left after both tests names an engine type
// that the object must have.
std::string CalledOn(const SNativeRecord& native)
{
    if (native.m_bStatic)
        return "static";
    if (native.m_iObject == NativeObjectUnused)
        return "any object (not used)";
    return std::string("a live ") + EngineTypeClassName(native.m_iObject);
}

// The text of the "Null allowed" column. In this mask, as in the record's others, bit n - 1 stands
// for argument n: with m_uNullable 0b101 and m_uRefusedInside 0b100 the result is "1, 3
// (refused)". A refused bit shows only where the nullable bit is set too.
std::string NullAllowed(const SNativeRecord& native)
{
    std::string text;
    for (int n = 1; n <= native.m_uArgumentCount; ++n)
        if (native.m_uNullable & (1u << (n - 1)))
            text += (text.empty() ? "" : ", ") + std::to_string(n) +
                    ((native.m_uRefusedInside & (1u << (n - 1))) ? " (refused)" : "");
    // A dash rather than an empty cell, so that "none" can be told from a value left out.
    return text.empty() ? "-" : text;
}

// The types that can carry a NaN or an infinity, by themselves or in their fields. The match is on
// the whole name, so integers, references and arrays of these types do not count.
bool IsNumberType(const std::string& type)
{
    return type == "float" || type == "double" || type == "Vector" || type == "Rect";
}

// The numbers that are not finite argument n takes when it takes only some: "NaN, +infinity".
std::string AdmittedKinds(const SNativeRecord& native, int n)
{
    // The masks count arguments from bit 0 while n counts from 1, so n must be at least 1 here.
    const uint32_t bit = 1u << (n - 1);
    std::string kinds;
    if (native.m_uNaN & bit)
        kinds = "NaN";
    if (native.m_uPlusInfinity & bit)
        kinds += (kinds.empty() ? "" : ", ") + std::string("+infinity");
    if (native.m_uMinusInfinity & bit)
        kinds += (kinds.empty() ? "" : ", ") + std::string("-infinity");
    return kinds;
}

// The numbers that are not finite argument n refuses, for the walker: "NaN,+inf,-inf" or part.
std::string RefusedKinds(const SNativeRecord& native, int n)
{
    const uint32_t bit = 1u << (n - 1);
    std::string kinds;
    // True for a plain float or double. The admitted kinds are looked at only for those: a Vector
    // or Rect gives all three kinds whatever its bits in m_uNaN and the two infinity masks say. A
    // float with only its m_uNaN bit set gives "+inf,-inf", and one that admits all three gives an
    // empty string.
    const bool number = !((native.m_uVectors | native.m_uRects) & bit);
    if (!number || !(native.m_uNaN & bit))
        kinds = "NaN";
    // No space after the comma, unlike in AdmittedKinds: the parts of a FiniteWalk case are parted
    // by spaces, and this list must stay one part.
    if (!number || !(native.m_uPlusInfinity & bit))
        kinds += (kinds.empty() ? "" : ",") + std::string("+inf");
    if (!number || !(native.m_uMinusInfinity & bit))
        kinds += (kinds.empty() ? "" : ",") + std::string("-inf");
    return kinds;
}

// The arguments that take numbers which need not be finite; those that take only some kinds
// with the kinds.
std::string AnyNumberAllowed(const SNativeRecord& native)
{
    std::string text;
    for (int n = 1; n <= native.m_uArgumentCount; ++n)
    {
        // An argument of another type has no finite bit to speak of; without this test a clear bit
        // on an int would list it as taking any number.
        if (!IsNumberType(JavaTypeOfSignature(native.m_sSignature, n)))
            continue;
        // A clear finite bit means every number is taken, so the argument stands alone; a set bit
        // with some kinds admitted adds them in brackets. Two floats with m_uFinite 0b10 and
        // m_uNaN 0b10 give "1, 2 (NaN)". A set bit with no kinds admitted lists nothing.
        if (!(native.m_uFinite & (1u << (n - 1))))
            text += (text.empty() ? "" : ", ") + std::to_string(n);
        else if (const std::string kinds = AdmittedKinds(native, n); !kinds.empty())
            text += (text.empty() ? "" : ", ") + std::to_string(n) + " (" + kinds + ")";
    }
    return text.empty() ? "-" : text;
}

// Markdown table cells hold no "|".
std::string Cell(std::string text)
{
    // The replacement is two characters long and ends in the same "|", so the search goes on at +
    // 2; from at + 1 it would find that bar again and never end.
    for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2))
        text.replace(at, 1, "\\|");
    return text;
}

// A class of the reference: its record in the engine's registry, its source, or both.
struct SReferenceClass
{
    std::string m_sName;
    // Neither pointer is owned, and either may be null: a class may be registered without a
    // source, or have a source and no record. Code that uses one tests it first.
    const CScriptClass* m_pRecord = nullptr;
    const SJavaClass* m_pSource = nullptr;
};

// The parameters as "type name, type name". The two vectors run in parallel, so there must be a
// name entry, if only an empty one, for each type; an empty name leaves the type alone.
std::string JoinedParameters(const SJavaMember& member)
{
    std::string text;
    for (size_t n = 0; n < member.m_asParameterTypes.size(); ++n)
        text += (n ? ", " : "") + member.m_asParameterTypes[n] +
                (member.m_asParameterNames[n].empty() ? "" : " " + member.m_asParameterNames[n]);
    return text;
}

// The member as a game declares its use of it: "static final int TEXT_TOP", "Vector(float x, ...)".
std::string SourceDeclaration(const SJavaMember& member)
{
    std::string text = member.m_sModifiers.empty() ? "" : member.m_sModifiers + " ";
    // m_sModifiers leaves "final" out, so it is put back for constants.
    if (member.m_eKind == SJavaMember::eConstant)
        text += "final ";
    // A constructor has no type, and adding the empty one would leave a stray space before the
    // name.
    if (member.m_eKind != SJavaMember::eConstructor)
        text += member.m_sType + " ";
    text += member.m_sName;
    if (member.m_eKind == SJavaMember::eConstructor || member.m_eKind == SJavaMember::eMethod)
        text += "(" + JoinedParameters(member) + ")";
    return text;
}

// The text of a class comment up to its first full stop (or its first paragraph's end).
std::string FirstSentence(const std::string& comment)
{
    // The comment's paragraphs are parted by line breaks; with no break, find gives npos and
    // substr takes the whole text.
    std::string text = comment.substr(0, comment.find('\n'));
    // A full stop ends the sentence only when a space and a capital follow, so abbreviations
    // before a small letter do not cut it. "Turns approx. ten degrees. Then stops." gives "Turns
    // approx. ten degrees." with its stop kept. When nothing matches, the whole first paragraph is
    // the answer.
    for (size_t at = text.find(". "); at != std::string::npos; at = text.find(". ", at + 1))
        if (at + 2 < text.size() && std::isupper(uint8_t(text[at + 2])))
            return text.substr(0, at + 1);
    return text;
}

// Whether the class is a GameObject or one of its descendants, by the sources' "extends".
bool IsGameObjectClass(const std::string& name, const std::map<std::string, SJavaClass>& sources)
{
    // Climbs from the class itself, so GameObject counts as its own descendant. The climb ends at
    // a class without "extends" or at a name that has no source, and the answer is then false.
    for (std::string at = name; !at.empty();)
    {
        if (at == "GameObject")
            return true;
        auto source = sources.find(at);
        at = source != sources.end() ? source->second.m_sExtends : "";
    }
    return false;
}

// The handler binding of the method's name and signature on the class or an ancestor (by the
// sources' "extends"), with the class it is bound on; null when there is none.
const SHandlerBinding* HandlerOf(const std::string& className, const SJavaMember& method,
                                 const std::map<std::string, SJavaClass>& sources,
                                 const std::vector<const SHandlerBinding*>& handlers)
{
    // The nearest class is tried first, so a binding on the class itself wins over an ancestor's.
    // Markdown depends on this to tell a class's own handler from one it overrides.
    for (std::string at = className; !at.empty();)
    {
        // The descriptor must match as well as the name: an overload with other parameters is an
        // ordinary method, not the handler.
        for (const SHandlerBinding* binding : handlers)
            if (at == binding->m_sClass && method.m_sName == binding->m_sMethod &&
                method.m_sDescriptor == binding->m_sSignature)
                return binding;
        auto source = sources.find(at);
        at = source != sources.end() ? source->second.m_sExtends : "";
    }
    return nullptr;
}

// A member's one line; warns on standard error when the source gives it none, since the test of
// the reference will fail on it.
std::string MemberLine(const SJavaClass& source, const SJavaMember& member)
{
    // Only a warning: the member still gets its row, with an empty last cell, and the exit code
    // does not change.
    if (member.m_sDoc.empty())
        std::fprintf(stderr, "MakeJavaAPI: %s:%d: %s.%s has no /** one line */ comment above it\n",
                     source.m_sFile.c_str(), member.m_iLine, source.m_sName.c_str(), member.m_sName.c_str());
    // Without its full stop, as the tables' lines are.
    std::string line = member.m_sDoc;
    if (!line.empty() && line.back() == '.')
        line.pop_back();
    return Cell(line);
}

// Builds the whole reference as one string: the introduction, a table of all classes, then a
// section for each class. Records and sources are first merged by name, so a class known from both
// gets one row and one section.
std::string Markdown(const CScriptManager& manager, const std::map<std::string, SJavaClass>& sources)
{
    const auto& natives = manager.GetNativeRecords();
    const auto& handlers = manager.GetBoundHandlers();
    // Keyed by name, so the classes come out in alphabetical order however they were registered or
    // read.
    std::map<std::string, SReferenceClass> classes;
    for (const CScriptClass& record : manager.GetClasses())
        classes[record.m_sName] = {record.m_sName, &record, nullptr};
    // Runs after the records: indexing finds the record's entry and adds the source to it, or
    // makes a new entry with a null record. The name is set again for that second case. The
    // pointers lead into the caller's map, which must outlive classes.
    for (const auto& [name, source] : sources)
    {
        classes[name].m_sName = name;
        classes[name].m_pSource = &source;
    }

    std::ostringstream out;
    out << "# Java API reference\n\n"
        << "Generated by the build from the engine's Java classes (java/*.java) and from the tables the engine "
           "registers its natives and handlers from: "
        << classes.size() << " classes, with " << natives.size() << " natives and " << handlers.size()
        << " handler bindings.\n\n"
        << "Every class a game can use is here with everything of it a game can reach: its constants, fields, "
           "constructors, methods, natives and handlers, each with its JNI signature and one line on what it "
           "is or does; the methods the engine calls at fixed points of an object's life (OnCreate, OnDestroy and "
           "the others) are under GameObject, \"Lifecycle methods\". Members a class inherits are listed under the class that declares them.\n\n"
        << "A native called on an object it cannot use (null, deleted, of the wrong kind), or given null where "
           "null means nothing, does nothing, returns 0, false or null, and writes one warning to crash.log "
           "naming the native, what was wrong and the Java caller. \"Null allowed\" lists the arguments that "
           "may be null; \"(refused)\" marks those the native refuses itself with its usual answer. A number "
           "that is not finite (NaN or an infinity, as a float, a double or a field of a Vector or Rect) is "
           "refused the same way, except in the arguments \"Any number\" lists (only the kinds in brackets, "
           "where it gives them: the native's rule gives those a meaning).\n\n";

    out << "## Classes\n\n| Class | Extends | Engine class | What it is |\n|---|---|---|---|\n";
    for (const auto& [name, each] : classes)
    {
        // The source's "extends" wins whenever there is a source, even when it is empty; the
        // registered parent is used only for a class without one.
        std::string extends = each.m_pSource ? each.m_pSource->m_sExtends
                              : each.m_pRecord && each.m_pRecord->m_pParent ? each.m_pRecord->m_pParent->m_sName
                                                                           : "";
        // A class whose record has no engine type, or that has no record at all, shows a dash as
        // its engine class.
        out << "| " << name << " | " << (extends.empty() ? "-" : extends) << " | "
            << (each.m_pRecord && each.m_pRecord->m_iTypeId != CScriptClass::NoType
                    ? EngineTypeClassName(each.m_pRecord->m_iTypeId)
                    : "-")
            << " | " << Cell(each.m_pSource ? FirstSentence(each.m_pSource->m_sComment) : "") << " |\n";
    }

    // A section holds just the tables that have rows: each list below is tested before its heading
    // is written.
    for (const auto& [name, each] : classes)
    {
        out << "\n## " << name << "\n";
        if (each.m_pSource)
        {
            const std::string& comment = each.m_pSource->m_sComment;
            // Each line of the comment becomes a Markdown paragraph, with a blank line before it.
            // For "A.\nB." the first turn writes "A." and moves at to 3; the second finds no
            // further break, writes "B." and moves at past the end.
            for (size_t at = 0; at < comment.size();)
            {
                size_t end = comment.find('\n', at);
                end = end == std::string::npos ? comment.size() : end;
                out << "\n" << comment.substr(at, end - at) << "\n";
                at = end + 1;
            }
            if (!each.m_pSource->m_sExtends.empty())
                out << "\nExtends `" << each.m_pSource->m_sExtends << "`.\n";
        }

        // The members of the source, by kind; a class without a constructor of its own has the one
        // Java gives it.
        std::vector<const SJavaMember*> constants, fields, constructors, methods;
        // A method's text is kept with it because it may come from a handler binding, which is
        // known only while the members are sorted.
        std::vector<std::pair<const SJavaMember*, std::string>> methodLines;
        // Declared outside the block below because constructors may hold its address until the
        // table of constructors is written.
        SJavaMember implicit;
        if (each.m_pSource)
        {
            // Native members match no branch and are passed over: the Natives table shows them
            // from the engine's records.
            for (const SJavaMember& member : each.m_pSource->m_aMembers)
                if (member.m_eKind == SJavaMember::eConstant)
                    constants.push_back(&member);
                else if (member.m_eKind == SJavaMember::eField)
                    fields.push_back(&member);
                else if (member.m_eKind == SJavaMember::eConstructor)
                    constructors.push_back(&member);
                else if (member.m_eKind == SJavaMember::eMethod)
                {
                    // A method bound as a handler on this very class belongs to the Handlers table
                    // and is left out here. One that overrides an ancestor's handler stays among
                    // the methods, since the binding is listed only under the ancestor.
                    const SHandlerBinding* handler = HandlerOf(name, member, sources, handlers);
                    if (handler && name == handler->m_sClass)
                        continue;  // in the handlers below
                    // An override without a comment of its own borrows the binding's text, so it
                    // brings no warning; its own comment, when there is one, wins.
                    std::string line = handler && member.m_sDoc.empty()
                                           ? "The handler " + std::string(handler->m_sMethod) + " of " +
                                                 handler->m_sClass + ": " + handler->m_sWhen
                                           : MemberLine(*each.m_pSource, member);
                    methodLines.emplace_back(&member, Cell(line));
                }
            // Java supplies a constructor without parameters only to a class that declares none.
            // The flag decides this, not whether the constructors list is empty.
            if (!each.m_pSource->m_bDeclaresConstructor)
            {
                implicit.m_eKind = SJavaMember::eConstructor;
                implicit.m_sName = name;
                implicit.m_sDescriptor = "()V";
                // The text differs because a GameObject made with new has no engine object behind
                // it, whereas an object of any other class is complete once constructed.
                implicit.m_sDoc =
                    IsGameObjectClass(name, sources)
                        ? "Java's own (the class declares none). The engine makes the class's objects through it "
                          "and then gives each its engine object (ThisID); one made with new has none, and "
                          "natives that need one refuse it"
                        : "Java's own (the class declares none): every field zero, false or null";
                constructors.push_back(&implicit);
            }
        }
        // The lists of members are filled only from a source, so when one has entries m_pSource is
        // not null and the rows can pass it to MemberLine.
        if (!constants.empty())
        {
            out << "\n### Constants\n\n| Constant | JNI signature | Value | What it means |\n|---|---|---|---|\n";
            for (const SJavaMember* member : constants)
                out << "| `" << SourceDeclaration(*member) << "` | `" << member->m_sDescriptor << "` | `"
                    << Cell(member->m_sValue) << "` | " << MemberLine(*each.m_pSource, *member) << " |\n";
        }
        if (!fields.empty())
        {
            out << "\n### Fields\n\n| Field | JNI signature | What it holds |\n|---|---|---|\n";
            for (const SJavaMember* member : fields)
                out << "| `" << SourceDeclaration(*member) << "` | `" << member->m_sDescriptor << "` | "
                    << MemberLine(*each.m_pSource, *member) << " |\n";
        }
        if (!constructors.empty())
        {
            out << "\n### Constructors\n\n| Constructor | JNI signature | What it does |\n|---|---|---|\n";
            // The implicit constructor is known by its address. It has no source line to warn
            // about, so its text does not go through MemberLine.
            for (const SJavaMember* member : constructors)
                out << "| `" << SourceDeclaration(*member) << "` | `" << member->m_sDescriptor << "` | "
                    << (member == &implicit ? Cell(member->m_sDoc) : MemberLine(*each.m_pSource, *member)) << " |\n";
        }
        if (!methodLines.empty())
        {
            out << "\n### Methods\n\n| Method | JNI signature | What it does |\n|---|---|---|\n";
            for (const auto& [member, line] : methodLines)
                out << "| `" << SourceDeclaration(*member) << "` | `" << member->m_sDescriptor << "` | " << line
                    << " |\n";
        }

        // Natives and handlers are matched by class name against the engine's records, not the
        // source, so a class without a source still gets these two tables. Both keep the order of
        // the records.
        std::vector<const SNativeRecord*> own;
        for (const SNativeRecord& native : natives)
            if (native.m_sClass == name)
                own.push_back(&native);
        std::vector<const SHandlerBinding*> bound;
        for (const SHandlerBinding* binding : handlers)
            if (name == binding->m_sClass)
                bound.push_back(binding);
        if (!own.empty())
        {
            out << "\n### Natives\n\n| Native | JNI signature | Called on | Null allowed | Any number | What it "
                   "does |\n"
                << "|---|---|---|---|---|---|\n";
            for (const SNativeRecord* native : own)
                out << "| `" << JavaDeclaration(*native) << "` | `" << native->m_sSignature << "` | "
                    << CalledOn(*native) << " | " << NullAllowed(*native) << " | " << AnyNumberAllowed(*native)
                    << " | " << Cell(native->m_sDescription) << " |\n";
        }
        if (name == "GameObject")
        {
            out << "\n### Lifecycle methods\n\nMethods a class of GameObject's line may declare, which the engine finds by "
                   "name and signature and calls at fixed points of each object's life (they have no handler id).\n\n"
                << "| Method | Signature | When the engine calls it |\n|---|---|---|\n";
            for (const SLifecycleMethod& method : LifecycleMethods())
                out << "| `" << method.m_sMethod << "` | `" << method.m_sSignature << "` | " << Cell(method.m_sWhen)
                    << " |\n";
        }
        if (!bound.empty())
        {
            out << "\n### Handlers\n\n| Id | Method | Signature | When the engine calls it |\n|---|---|---|---|\n";
            // The cast makes the stream print the id as a number even if its type is as small as a
            // character.
            for (const SHandlerBinding* binding : bound)
                out << "| " << int(binding->m_uId) << " | `" << binding->m_sMethod << "` | `" << binding->m_sSignature
                    << "` | " << Cell(binding->m_sWhen) << " |\n";
        }
    }
    return out.str();
}

// The classes of every ".java" file in the folder, by name; false after a line on standard error
// when a file cannot be read.
bool ReadJavaSources(const std::string& folder, std::map<std::string, SJavaClass>& sources)
{
    // With an error code the iterator does not throw when the folder cannot be opened: the loop
    // just runs zero times, so the error has to be looked at after it. A folder that opens but
    // holds no Java files is no error and gives an empty map.
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // Looks only at the folder itself, not at folders inside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == ".java")
            files.push_back(entry.path());
    if (error)
    {
        std::fprintf(stderr, "MakeJavaAPI: cannot list %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    // The first file that cannot be read ends the run, so no reference is made from part of the
    // classes.
    for (const auto& file : files)
    {
        SJavaClass javaClass;
        std::string problem;
        if (!ReadJavaSource(file.string(), javaClass, problem))
        {
            std::fprintf(stderr, "MakeJavaAPI: %s: %s\n", file.string().c_str(), problem.c_str());
            return false;
        }
        // The key is the class name found in the file, not the file's name. Should two files give
        // the same class, the one read later replaces the other.
        const std::string name = javaClass.m_sName;
        sources[name] = std::move(javaClass);
    }
    return true;
}

// A Java expression of the type's zero: typed, so that overloads resolve.
std::string ZeroOf(const std::string& type)
{
    // Java does not narrow a constant in a method call, so a plain 0 would not compile for a byte
    // or short parameter; hence the casts. Any type not in the table is taken for a reference:
    // "String" gives "(String) null".
    static const std::map<std::string, std::string> Zeros = {
        {"boolean", "false"}, {"byte", "(byte) 0"}, {"char", "'\\0'"}, {"short", "(short) 0"},
        {"int", "0"},         {"long", "0L"},       {"float", "0f"},    {"double", "0.0"},
    };
    auto zero = Zeros.find(type);
    return zero != Zeros.end() ? zero->second : "(" + type + ") null";
}

// The call of a native as the walkers write it: on self (cast to the native's class) unless static.
std::string CallOf(const SNativeRecord& native, const std::vector<std::string>& arguments)
{
    // The walkers' methods take a GameObject, so the cast is needed to reach a method of a class
    // below it. The outer brackets are needed too, since in Java the dot binds before a cast. An
    // instance native M(int, float) of GameObject gives "((GameObject) self).M(0, 0f)".
    std::string call = native.m_bStatic ? native.m_sClass : "((" + native.m_sClass + ") self)";
    call += "." + native.m_sMethod + "(";
    for (size_t i = 0; i < arguments.size(); ++i)
        call += (i ? ", " : "") + arguments[i];
    return call + ")";
}

// Writes one static Java method around a call; head is its name with the parameter list. Every
// such method returns Object, so that a caller can treat all of them alike.
void WriteCallMethod(std::ostringstream& out, const std::string& head, const SNativeRecord& native,
                     const std::string& call)
{
    out << "\n    public static Object " << head << "\n    {\n";
    // A void call cannot stand in a return statement, so it is followed by "return null".
    // Primitive results need no such care, since Java boxes them into the Object.
    if (JavaTypeOfSignature(native.m_sSignature, 0) == "void")
        out << "        " << call << ";\n        return null;\n";
    else
        out << "        return " << call << ";\n";
    out << "    }\n";
}

// Whether a call with a deleted object, null references and zero numbers is refused.
bool CanRefuse(const SNativeRecord& native)
{
    // The reference arguments that must not be null: m_uReferences 0b011 with m_uNullable 0b010
    // leaves 0b001. Any one of three things is enough for a refusal: a needed object, such an
    // argument, or a null the native refuses itself.
    const uint32_t required = native.m_uReferences & ~native.m_uNullable;
    return native.m_iObject != NativeObjectUnused || required || native.m_uRefusedInside;
}

// Makes the source of NativeWalk: first the names of all natives, then a method for each one that
// can refuse. The caller joins the two by number.
std::string Walker(const CScriptManager& manager)
{
    std::ostringstream out;
    out << "// Made by MakeJavaAPI from the engine's native tables: Call<n> calls native n of Natives once,\n"
        << "// with null references and zero numbers, on the given object. Natives that cannot refuse such a\n"
        << "// call have no method.\n"
        << "public class NativeWalk\n{\n    public static final String[] Natives = {\n";
    const auto& natives = manager.GetNativeRecords();
    for (const SNativeRecord& native : natives)
        out << "        \"" << native.m_sClass << "." << native.m_sMethod << native.m_sSignature << "\",\n";
    out << "    };\n";
    int index = 0;
    for (const SNativeRecord& native : natives)
    {
        // The number is taken before the skip, so Call<n> always belongs to Natives[n]. If native
        // 1 cannot refuse, there are Call0 and Call2 but no Call1, while the array still has its
        // entry.
        const int n = index++;
        if (!CanRefuse(native))
            continue;
        std::vector<std::string> arguments;
        for (int argument = 1; argument <= native.m_uArgumentCount; ++argument)
            arguments.push_back(ZeroOf(JavaTypeOfSignature(native.m_sSignature, argument)));
        WriteCallMethod(out, "Call" + std::to_string(n) + "(GameObject self)", native, CallOf(native, arguments));
    }
    out << "}\n";
    return out.str();
}

// Call<k>(self, value, component) calls the native of Cases[k] with value in the argument the case
// names (for a Vector or Rect, in the field numbered component: x, y, z or left, right, top,
// bottom), zero numbers and null references elsewhere.
std::string FiniteWalker(const CScriptManager& manager)
{
    // One argument of one native, counted from 1. A native with two arguments that must be finite
    // makes two cases. The pointer leads to the record itself, so the records must outlive the
    // list.
    struct SCase
    {
        const SNativeRecord* m_pNative;
        int m_iArgument;
    };
    std::vector<SCase> cases;
    for (const SNativeRecord& native : manager.GetNativeRecords())
        for (int n = 1; n <= native.m_uArgumentCount; ++n)
            if (native.m_uFinite & (1u << (n - 1)))
                cases.push_back({&native, n});

    std::ostringstream out;
    out << "// Made by MakeJavaAPI from the engine's native tables: Call<k> calls the native of Cases[k] with a\n"
        << "// number in the argument the case names (as \"Class.Method(signature) argument type refused\", the\n"
        << "// last the numbers that are not finite it refuses: NaN,+inf,-inf or part of them).\n"
        << "public class FiniteWalk\n{\n    public static final String[] Cases = {\n";
    // Each entry has four parts with a space between them, which the reader of the array can
    // split: the native, the argument's number, its type and the refused kinds.
    for (const SCase& each : cases)
        out << "        \"" << each.m_pNative->m_sClass << "." << each.m_pNative->m_sMethod
            << each.m_pNative->m_sSignature << " " << each.m_iArgument << " "
            << JavaTypeOfSignature(each.m_pNative->m_sSignature, each.m_iArgument) << " "
            << RefusedKinds(*each.m_pNative, each.m_iArgument) << "\",\n";
    // RectWith is a helper because setting the fields takes several statements, while an argument
    // has to be one expression. A component outside 0 to 3 gives a Rect of zeros.
    out << "    };\n\n"
        << "    static Rect RectWith(float value, int component)\n    {\n"
        << "        Rect rect = new Rect();\n"
        << "        rect.fLeft = component == 0 ? value : 0f;\n"
        << "        rect.fRight = component == 1 ? value : 0f;\n"
        << "        rect.fTop = component == 2 ? value : 0f;\n"
        << "        rect.fBottom = component == 3 ? value : 0f;\n"
        << "        return rect;\n    }\n";
    // Unlike in NativeWalk no number is skipped: each case has its method, written in the order of
    // the Cases array.
    int index = 0;
    for (const SCase& each : cases)
    {
        const SNativeRecord& native = *each.m_pNative;
        std::vector<std::string> arguments;
        for (int n = 1; n <= native.m_uArgumentCount; ++n)
        {
            // Only the argument the case names gets value, so a refusal over a number can come
            // from nowhere else. For a float or double the component is not used, and the cast to
            // double keeps a NaN or an infinity as it is.
            const std::string type = JavaTypeOfSignature(native.m_sSignature, n);
            if (n != each.m_iArgument)
                arguments.push_back(ZeroOf(type));
            else if (type == "Vector")
                arguments.push_back("new Vector(component == 0 ? value : 0f, component == 1 ? value : 0f, "
                                    "component == 2 ? value : 0f)");
            else if (type == "Rect")
                arguments.push_back("RectWith(value, component)");
            else
                arguments.push_back("(" + type + ") value");
        }
        WriteCallMethod(out, "Call" + std::to_string(index++) + "(GameObject self, float value, int component)",
                        native, CallOf(native, arguments));
    }
    out << "}\n";
    return out.str();
}

// Says on standard error why a file could not be written and returns false, leaving the caller to
// go on with the other files.
bool WriteFile(const char* path, const std::string& text)
{
    std::string why;
    if (!WriteOutputFile(path, text, &why))
    {
        std::fprintf(stderr, "MakeJavaAPI: cannot write %s: %s\n", path, why.c_str());
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    CToolCommandLine line("MakeJavaAPI",
                          "--markdown <file> --java-sources <folder> [--walker <file>] [--finite-walker <file>]",
                          "Writes the Java API reference from the engine's Java sources and its native and handler "
                          "tables, and the Java classes that call every native for the guarded-natives and "
                          "finite-numbers tests.");
    line.AddOption("--markdown", true).AddOption("--java-sources", true).AddOption("--walker", true).AddOption(
        "--finite-walker", true);
    if (!line.Parse(argc, argv, 0, 0))
        return line.GetExitCode();
    if (!line.HasOption("--markdown"))
        return line.Refuse("--markdown <file> is needed");
    if (!line.HasOption("--java-sources"))
        return line.Refuse("--java-sources <folder> is needed");
    // Read before the engine is set up, so a bad folder or source ends the run before any file is
    // written. Markdown keeps pointers into this map while it works.
    std::map<std::string, SJavaClass> sources;
    if (!ReadJavaSources(line.GetValue("--java-sources"), sources))
        return 1;
    const char* markdown = line.GetValue("--markdown").c_str();
    // Null means the option was not given, and that file is then not made.
    const char* walker = line.HasOption("--walker") ? line.GetValue("--walker").c_str() : nullptr;
    const char* finiteWalker = line.HasOption("--finite-walker") ? line.GetValue("--finite-walker").c_str() : nullptr;

    // The order matters: the global engine and its script manager must be in place before the
    // registrars run, and recording must be on before RegisterJavaClasses, because there is no
    // Java VM to register with.
    CEngineGlobals engine;
    g_pEngine = &engine;
    CScriptManager manager;
    // Only lent: the manager is a local of main and the engine must not own it.
    engine.m_ScriptManager.Lend(&manager);
    manager.StartRecording();
    InstallEngineRegistrars();
    manager.RegisterJavaClasses();

    bool written = WriteFile(markdown, Markdown(manager, sources));
    // WriteFile stands left of && so that it runs even after an earlier file failed; the other way
    // round, one failure would skip the files after it.
    if (walker)
        written = WriteFile(walker, Walker(manager)) && written;
    if (finiteWalker)
        written = WriteFile(finiteWalker, FiniteWalker(manager)) && written;
    // Locals are destroyed in reverse order, the manager before the engine, so the loan ends here,
    // while both still exist. The global pointer is cleared for the same reason: engine is about
    // to go.
    engine.m_ScriptManager.Release();
    g_pEngine = nullptr;
    return written ? 0 : 1;
}
