/*
 * Reads the first class, interface or enum of a Java source file into an SJavaClass: its name,
 * base type, comment and non-private members, with JVM type descriptors. ReadJavaSource loads the
 * file, Tokens cuts the text into words, literals, symbols and comments, and CReader walks that
 * list once with a single cursor. Read collects the imports and the class comment, then hands over
 * to ReadBody. The imports must be complete by then, because JavaTypeDescriptor uses them to turn
 * a short type name into a full one. Method bodies and nested types are stepped over by matching
 * their braces.
 */
#include "JavaSourceReader.h"

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace
{
struct SToken
{
    enum EKind
    {
        eWord,     // an identifier, a keyword or a number
        eText,     // a string or character literal, with its quotes
        eSymbol,   // one character of punctuation, or "..."
        eDoc,      // a documentation comment, as one line
        eComment,  // a line comment's text; "" for an empty one
    };
    EKind m_eKind;
    std::string m_sText;
    // The line on which the token starts, even for a comment that spans several.
    int m_iLine;
};

// Lines of a block comment without their frame ("/**", "*/" and the leading "*"), joined into one.
std::string OneLine(const std::string& comment)
{
    std::string text;
    std::istringstream lines(comment);
    std::string line;
    while (std::getline(lines, line))
    {
        size_t start = line.find_first_not_of(" \t");
        // Only one star is taken off, so a star that belongs to the text survives. A line with
        // nothing after its star is dropped, and with it any paragraph break.
        if (start != std::string::npos && line[start] == '*')
            ++start;
        if (start == std::string::npos || start >= line.size())
            continue;
        if (!text.empty())
            text += ' ';
        text += line.substr(start);
    }
    // Runs of white space become one blank, and none is kept at the front: " * Sets  the" and " *
    // size " end as "Sets the size".
    std::string collapsed;
    for (char c : text)
        if (!(std::isspace(uint8_t(c)) && (collapsed.empty() || collapsed.back() == ' ')))
            collapsed += std::isspace(uint8_t(c)) ? ' ' : c;
    while (!collapsed.empty() && collapsed.back() == ' ')
        collapsed.pop_back();
    return collapsed;
}

// Cuts Java source into tokens in one pass. The order of the branches matters: comments are tried
// before "/" can become a symbol, and "..." before a single dot. White space and plain block
// comments give no token, but their line breaks are still counted.
std::vector<SToken> Tokens(const std::string& source)
{
    std::vector<SToken> tokens;
    int line = 1;
    for (size_t at = 0; at < source.size();)
    {
        const char c = source[at];
        if (c == '\n')
        {
            ++line;
            ++at;
        }
        else if (std::isspace(uint8_t(c)))
            ++at;
        else if (source.compare(at, 2, "//") == 0)
        {
            const size_t end = source.find('\n', at);
            std::string text = source.substr(at + 2, (end == std::string::npos ? source.size() : end) - at - 2);
            // A comment of blanks alone becomes empty, because npos as the length erases
            // everything. Paragraphs relies on this.
            text.erase(0, text.find_first_not_of(' '));
            tokens.push_back({SToken::eComment, text, line});
            // Stops on the line break rather than after it, so that the first branch counts the
            // line.
            at = end == std::string::npos ? source.size() : end;
        }
        else if (source.compare(at, 2, "/*") == 0)
        {
            size_t end = source.find("*/", at + 2);
            // An unclosed comment runs to the end of the source.
            end = end == std::string::npos ? source.size() : end + 2;
            const std::string comment = source.substr(at, end - at);
            if (comment.compare(0, 3, "/**") == 0 && comment != "/**/")
                tokens.push_back({SToken::eDoc, OneLine(comment.substr(3, comment.size() - 5)), line});
            // Counted after the token is stored, so that the token keeps the line where the
            // comment begins.
            for (char inside : comment)
                line += inside == '\n';
            at = end;
        }
        else if (c == '"' || c == '\'')
        {
            size_t end = at + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. An unclosed literal stops at the end of its line.
            while (end < source.size() && source[end] != c && source[end] != '\n')
                end += source[end] == '\\' ? 2 : 1;
            // Two steps over a final backslash can pass the end of the source, hence the limit.
            end = std::min(end + 1, source.size());
            tokens.push_back({SToken::eText, source.substr(at, end - at), line});
            at = end;
        }
        else if (std::isalnum(uint8_t(c)) || c == '_' || c == '$')
        {
            size_t end = at;
            // Numbers keep their dots, exponents and suffixes: "1.5e-3f", "0x01".
            const bool number = std::isdigit(uint8_t(c));
            // A sign is taken only straight after an exponent letter in a number: "1.5e-3f" is one
            // word, but "1-2" is three tokens. A dot splits names, so "java.util" is three tokens
            // as well.
            while (end < source.size() &&
                   (std::isalnum(uint8_t(source[end])) || source[end] == '_' || source[end] == '$' ||
                    (number && (source[end] == '.' ||
                                ((source[end] == '-' || source[end] == '+') && (source[end - 1] == 'e' || source[end - 1] == 'E'))))))
                ++end;
            tokens.push_back({SToken::eWord, source.substr(at, end - at), line});
            at = end;
        }
        else if (source.compare(at, 3, "...") == 0)
        {
            tokens.push_back({SToken::eSymbol, "...", line});
            at += 3;
        }
        else
        {
            // Since each character is its own symbol, the ">>" closing nested generics arrives as
            // two ">" and the depth counts come out right.
            tokens.push_back({SToken::eSymbol, std::string(1, c), line});
            ++at;
        }
    }
    return tokens;
}

const std::set<std::string> Modifiers = {"public",    "protected", "private",      "static",    "final",   "native",
                                         "abstract",  "synchronized", "transient", "volatile", "strictfp", "default"};

// A cursor over the token list which fills the caller's SJavaClass as it goes. The class is held
// by reference and must outlive the reader; after a failed read it may be partly filled.
class CReader
{
public:
    CReader(std::vector<SToken> tokens, SJavaClass& javaClass) : m_aTokens(std::move(tokens)), m_Class(javaClass) {}

    // Looks for the first type declaration and returns what ReadBody makes of it; later
    // declarations in the file are not read. Fails when the tokens run out before an opening brace
    // is found.
    bool Read(std::string& error)
    {
        std::string comment;
        int commentEnd = 0;
        while (!AtEnd())
        {
            const SToken& token = Peek();
            if (token.m_eKind == SToken::eComment)
            {
                // The comment of the class: the run of line comments just above it.
                if (token.m_iLine != commentEnd + 1)
                    comment.clear();
                comment += (comment.empty() ? "" : "\n") + token.m_sText;
                commentEnd = token.m_iLine;
                ++m_iAt;
                continue;
            }
            if (token.m_eKind == SToken::eDoc)
            {
                // Replaces any line comments gathered so far: the comment nearest the class wins.
                comment = token.m_sText;
                ++m_iAt;
                continue;
            }
            if (IsWord("import") || IsWord("package"))
            {
                const bool import = IsWord("import");
                ++m_iAt;
                std::string name;
                // The tokens are put together again without blanks, giving "java.util.List". A
                // package name is read the same way but not kept.
                while (!AtEnd() && !IsSymbol(";"))
                    name += Next().m_sText;
                ++m_iAt;
                if (import)
                    m_asImports.push_back(name);
                // A comment above an import or the package line, such as a file header, is not the
                // comment of the class.
                comment.clear();
                continue;
            }
            SkipModifiersAndAnnotations();
            if (IsWord("class") || IsWord("interface") || IsWord("enum"))
            {
                ++m_iAt;
                m_Class.m_sName = AtEnd() ? "" : Next().m_sText;
                if (IsWord("extends"))
                {
                    ++m_iAt;
                    m_Class.m_sExtends = ReadType();
                }
                // Steps over what remains of the header, such as the implemented interfaces.
                while (!AtEnd() && !IsSymbol("{"))
                    ++m_iAt;
                if (AtEnd())
                    break;
                ++m_iAt;
                m_Class.m_sComment = Paragraphs(comment);
                return ReadBody(error);
            }
            // Any other token is passed one at a time, so the loop always moves on.
            ++m_iAt;
        }
        error = "no class declaration";
        return false;
    }

private:
    // The cursor may stand beyond the last token, because several steps over an expected symbol do
    // not check for the end; hence >= and not ==.
    bool AtEnd() const { return m_iAt >= m_aTokens.size(); }
    // Peek and Next do not check for the end, so a caller must know that a token is left. The
    // Is... tests below check it themselves.
    const SToken& Peek() const { return m_aTokens[m_iAt]; }
    const SToken& Next() { return m_aTokens[m_iAt++]; }
    bool IsSymbol(const char* text) const
    {
        // The kind is compared too: a line comment whose whole text is ";" must not pass for the
        // symbol.
        return !AtEnd() && Peek().m_eKind == SToken::eSymbol && Peek().m_sText == text;
    }
    bool IsWord(const char* text) const { return !AtEnd() && Peek().m_eKind == SToken::eWord && Peek().m_sText == text; }
    bool IsName() const { return !AtEnd() && Peek().m_eKind == SToken::eWord && !std::isdigit(uint8_t(Peek().m_sText[0])); }

    // A class comment's lines, an empty line ending a paragraph, as paragraphs split by "\n".
    static std::string Paragraphs(const std::string& comment)
    {
        // Lines are joined by blanks, and a run of empty lines becomes one line break: "a", "b",
        // "", "c" gives "a b" and "c" as two paragraphs. Empty lines at the front or the end leave
        // nothing.
        std::string text;
        std::istringstream lines(comment);
        std::string line;
        bool paragraphEnded = false;
        while (std::getline(lines, line))
        {
            if (line.empty())
            {
                paragraphEnded = !text.empty();
                continue;
            }
            if (!text.empty())
                text += paragraphEnded ? "\n" : " ";
            paragraphEnded = false;
            // Needs a character other than a blank in the line, or substr would throw. Tokens has
            // already made all-blank comments empty, and those were passed over above.
            text += line.substr(line.find_first_not_of(' '));
        }
        return text;
    }

    // Moves past modifiers, annotations and comments in any mixture and returns the modifiers in
    // source order, split by blanks: "@Deprecated public static" gives "public static".
    std::string SkipModifiersAndAnnotations()
    {
        std::string modifiers;
        while (!AtEnd())
        {
            // "@interface" declares a type and is not an annotation, so it is left for the caller.
            if (IsSymbol("@") && m_iAt + 1 < m_aTokens.size() && m_aTokens[m_iAt + 1].m_sText != "interface")
            {
                m_iAt += 2;
                // The rest of a dotted annotation name, a dot and a word at a time.
                while (IsSymbol("."))
                    m_iAt += 2;
                if (IsSymbol("("))
                    SkipBalanced("(", ")");
            }
            else if (Peek().m_eKind == SToken::eWord && Modifiers.count(Peek().m_sText))
                modifiers += (modifiers.empty() ? "" : " ") + Next().m_sText;
            else if (Peek().m_eKind == SToken::eDoc || Peek().m_eKind == SToken::eComment)
                ++m_iAt;
            else
                break;
        }
        return modifiers;
    }

    // From an opening symbol to just past its match.
    void SkipBalanced(const char* open, const char* close)
    {
        // Must be called with the cursor on the opening symbol. Braces inside strings do not
        // disturb the count, as a literal is a single token of another kind. Without a match the
        // cursor ends after the last token.
        int depth = 0;
        while (!AtEnd())
        {
            if (IsSymbol(open))
                ++depth;
            else if (IsSymbol(close) && --depth == 0)
            {
                ++m_iAt;
                return;
            }
            ++m_iAt;
        }
    }

    // "Class<?>", "java.util.List<String>[]", "int...": as written, without spaces.
    std::string ReadType()
    {
        std::string type;
        // An empty result means no type stands here; the cursor has not moved, and the caller
        // decides whether that is an error.
        if (!IsName())
            return type;
        type = Next().m_sText;
        while (IsSymbol(".") && m_iAt + 1 < m_aTokens.size() && m_aTokens[m_iAt + 1].m_eKind == SToken::eWord)
        {
            type += ".";
            ++m_iAt;
            type += Next().m_sText;
        }
        if (IsSymbol("<"))
        {
            int depth = 0;
            do
            {
                // The first round counts the opening "<" itself. In "Map<String, List<Integer>>"
                // the depth goes 1, 2, 1, 0, and the loop ends with the last ">".
                depth += IsSymbol("<") - IsSymbol(">");
                type += Next().m_sText;
                if (type.back() == ',')
                    type += ' ';
            } while (!AtEnd() && depth > 0);
        }
        while (IsSymbol("[") || IsSymbol("...") || IsSymbol("]"))
            type += Next().m_sText;
        return type;
    }

    // Reads members from just after the class's opening brace to its closing one. Each round
    // consumes one declaration, or stops with an error that names the line where it began.
    bool ReadBody(std::string& error)
    {
        while (!AtEnd() && !IsSymbol("}"))
        {
            std::string doc;
            while (!AtEnd() && (Peek().m_eKind == SToken::eDoc || Peek().m_eKind == SToken::eComment))
            {
                // The last documentation comment before a member counts; line comments are passed
                // over.
                if (Peek().m_eKind == SToken::eDoc)
                    doc = Peek().m_sText;
                ++m_iAt;
            }
            if (AtEnd() || IsSymbol("}"))
                break;
            // Taken before the modifiers are skipped, so it is the line of the first annotation or
            // modifier and may lie above the name.
            const int line = Peek().m_iLine;
            const std::string written = SkipModifiersAndAnnotations();
            if (IsSymbol(";"))
            {
                ++m_iAt;
                continue;
            }
            // An initializer block; the word "static" before one has been consumed already.
            if (IsSymbol("{"))
            {
                SkipBalanced("{", "}");
                continue;
            }
            if (IsWord("class") || IsWord("interface") || IsWord("enum") || IsWord("record"))
            {
                while (!AtEnd() && !IsSymbol("{"))
                    ++m_iAt;
                SkipBalanced("{", "}");
                continue;
            }
            // Type parameters of a generic method, as in "<T> T get()", come before the return
            // type and are not recorded.
            if (IsSymbol("<"))
                SkipBalanced("<", ">");

            SJavaMember member;
            member.m_sDoc = doc;
            member.m_iLine = line;
            bool isPrivate = false, isStatic = false, isFinal = false, isNative = false;
            std::istringstream words(written);
            for (std::string word; words >> word;)
            {
                isPrivate |= word == "private";
                isStatic |= word == "static";
                isFinal |= word == "final";
                isNative |= word == "native";
                // These three are left out of the recorded modifiers, so "public static final" is
                // kept as "static". Native and final still show in the member's kind.
                if (word != "public" && word != "final" && word != "native")
                    member.m_sModifiers += (member.m_sModifiers.empty() ? "" : " ") + word;
            }
            // The bracket tells a constructor "Node(" from a member of the class's own type, "Node
            // next".
            const bool constructor = IsWord(m_Class.m_sName.c_str()) && m_iAt + 1 < m_aTokens.size() &&
                                     m_aTokens[m_iAt + 1].m_sText == "(";
            if (constructor)
                member.m_sName = Next().m_sText;
            else
            {
                member.m_sType = ReadType();
                if (member.m_sType.empty() || !IsName())
                {
                    error = "line " + std::to_string(line) + ": a member this reader cannot read";
                    return false;
                }
                member.m_sName = Next().m_sText;
            }
            if (IsSymbol("("))
            {
                ++m_iAt;
                while (!AtEnd() && !IsSymbol(")"))
                {
                    SkipModifiersAndAnnotations();
                    member.m_asParameterTypes.push_back(ReadType());
                    // A missing name is stored as "", which keeps the names and types at matching
                    // positions.
                    member.m_asParameterNames.push_back(IsName() ? Next().m_sText : "");
                    // Brackets may follow the name: "int a[]" is recorded with the type "int[]".
                    while (IsSymbol("[") || IsSymbol("]"))
                        member.m_asParameterTypes.back() += Next().m_sText;
                    if (IsSymbol(","))
                        ++m_iAt;
                    else if (!IsSymbol(")"))
                    {
                        error = "line " + std::to_string(line) + ": the parameters of " + member.m_sName +
                                " cannot be read";
                        return false;
                    }
                }
                ++m_iAt;
                while (IsSymbol("[") || IsSymbol("]"))
                    member.m_sType += Next().m_sText;
                while (!AtEnd() && !IsSymbol(";") && !IsSymbol("{"))
                    ++m_iAt;  // throws ...
                // A method without a body, such as a native or abstract one, ends at its semicolon
                // instead.
                if (IsSymbol("{"))
                    SkipBalanced("{", "}");
                else
                    ++m_iAt;
                member.m_eKind = constructor ? SJavaMember::eConstructor
                                 : isNative  ? SJavaMember::eNative
                                             : SJavaMember::eMethod;
                std::string descriptor = "(";
                for (const std::string& type : member.m_asParameterTypes)
                    descriptor += JavaTypeDescriptor(type, m_asImports);
                // "void set(int a, String[] b)" gives "(I[Ljava/lang/String;)V". A constructor has
                // no written type, so its V is added here.
                member.m_sDescriptor = descriptor + ")" + (constructor ? "V" : JavaTypeDescriptor(member.m_sType, m_asImports));
                // Noted before the test for private, so that a private constructor counts as
                // declared although it is not listed.
                if (constructor)
                    m_Class.m_bDeclaresConstructor = true;
                if (!isPrivate)
                    m_Class.m_aMembers.push_back(member);
                continue;
            }
            // Fields, one or more to a declaration: "float a, b = 1;".
            for (;;)
            {
                // Each name starts from a copy of the shared declaration, so in "int a[], b" the
                // brackets of a do not reach b.
                SJavaMember field = member;
                while (IsSymbol("[") || IsSymbol("]"))
                    field.m_sType += Next().m_sText;
                if (IsSymbol("="))
                {
                    ++m_iAt;
                    int depth = 0;
                    // A comma inside brackets belongs to the value: "{1, 2}" is read whole, and
                    // only a comma or semicolon at depth 0 ends it. The tokens are joined by
                    // blanks, so -1 is kept as "- 1".
                    while (!AtEnd() && !(depth == 0 && (IsSymbol(",") || IsSymbol(";"))))
                    {
                        depth += IsSymbol("(") || IsSymbol("{") || IsSymbol("[");
                        depth -= IsSymbol(")") || IsSymbol("}") || IsSymbol("]");
                        field.m_sValue += (field.m_sValue.empty() ? "" : " ") + Next().m_sText;
                    }
                }
                // Only a static final field with an initial value is a constant; any other field
                // drops the value it was given.
                field.m_eKind = isStatic && isFinal && !field.m_sValue.empty() ? SJavaMember::eConstant : SJavaMember::eField;
                if (field.m_eKind != SJavaMember::eConstant)
                    field.m_sValue.clear();
                field.m_sDescriptor = JavaTypeDescriptor(field.m_sType, m_asImports);
                if (!isPrivate)
                    m_Class.m_aMembers.push_back(field);
                if (IsSymbol(","))
                {
                    ++m_iAt;
                    if (!IsName())
                        break;
                    // Stored in the shared member, from which the next round makes its copy.
                    member.m_sName = Next().m_sText;
                    continue;
                }
                break;
            }
            if (!IsSymbol(";"))
            {
                error = "line " + std::to_string(line) + ": the field " + member.m_sName + " cannot be read";
                return false;
            }
            ++m_iAt;
        }
        return true;
    }

    std::vector<SToken> m_aTokens;
    size_t m_iAt = 0;
    SJavaClass& m_Class;
    // Full names in source order, filled by Read before the body is reached.
    std::vector<std::string> m_asImports;
};
} // namespace

// Turns a type as written in the source into a JVM descriptor: "java.util.List<String>[]" becomes
// "[Ljava/util/List;". Type arguments are dropped, as descriptors do not carry them.
std::string JavaTypeDescriptor(const std::string& type, const std::vector<std::string>& imports)
{
    std::string base;
    int depth = 0;
    for (char c : type)
    {
        depth += (c == '<') - (c == '>');
        // The closing ">" has already brought the depth back to 0, so it must be left out by name;
        // "<" is covered by the depth.
        if (depth == 0 && c != '>' && c != ' ')
            base += c;
    }
    std::string prefix;
    for (;;)
    {
        // Each array suffix taken off the end adds one "[", and "..." counts as an array too:
        // "int[]..." gives "[[I".
        if (base.size() > 2 && base.compare(base.size() - 2, 2, "[]") == 0)
            base.erase(base.size() - 2);
        else if (base.size() > 3 && base.compare(base.size() - 3, 3, "...") == 0)
            base.erase(base.size() - 3);
        else
            break;
        prefix += '[';
    }
    static const std::pair<const char*, const char*> Primitives[] = {
        {"boolean", "Z"}, {"byte", "B"}, {"char", "C"},  {"short", "S"}, {"int", "I"},
        {"long", "J"},    {"float", "F"}, {"double", "D"}, {"void", "V"},
    };
    for (const auto& [name, code] : Primitives)
        if (base == name)
            return prefix + code;
    static const std::set<std::string> JavaLang = {
        "String",  "Object",   "Class",  "Integer", "Long",  "Short",     "Byte",      "Character", "Boolean",
        "Float",   "Double",   "Number", "Thread",  "Math",  "System",    "Throwable", "Exception", "Error",
        "Runnable", "Iterable", "Comparable", "CharSequence", "StringBuilder", "RuntimeException", "Void",
    };
    std::string name = base;
    if (base.find('.') == std::string::npos)
    {
        // Common java.lang classes need no import, so they are known by their short names here.
        // The imports are searched afterwards and so take precedence.
        if (JavaLang.count(base))
            name = "java.lang." + base;
        // The dot in the comparison keeps "List" from matching "java.util.ArrayList", and the size
        // test keeps the start position from going below zero. A name found nowhere stays as it
        // is: "Foo" becomes "LFoo;".
        for (const std::string& import : imports)
            if (import.size() > base.size() && import.compare(import.size() - base.size() - 1, std::string::npos, "." + base) == 0)
                name = import;
    }
    for (char& c : name)
        c = c == '.' ? '/' : c;
    return prefix + "L" + name + ";";
}

// Returns false with a reason in error when the file cannot be opened or its contents cannot be
// read. The reason does not include the path.
bool ReadJavaSource(const std::string& path, SJavaClass& javaClass, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot be read";
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    // Clears what an earlier read left behind, so it has to come before the file name is set. If
    // the file could not be opened, the caller's object is left as it was.
    javaClass = SJavaClass {};
    javaClass.m_sFile = path;
    CReader reader(Tokens(text.str()), javaClass);
    return reader.Read(error);
}
