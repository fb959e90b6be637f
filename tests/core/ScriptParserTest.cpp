/*
 * Checks the script parser from whole files down to single tokens, and the binary form in which
 * its trees are saved. A script declares keywords with lines such as !A(i,f,s) and then uses them
 * as statements, A(1,2.5,"x"), with an optional block in braces. The parse gives a chain of
 * CScriptKeyword linked by m_pNext, with each block under m_pChildren. Most tests flatten that
 * tree with Dump and compare one line of text. Tests on files work in a CTestFolder and read back
 * crash.log to see what was logged.
 */
#include "core/ScriptParser.h"

#include "core/Log.h"
#include "platform/ByteOrder.h"
#include "platform/Thread.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdarg>
#include <cstring>

namespace
{

using namespace std::string_literals;

// Keeps every parse error message, in order.
class CRecordingParser : public CScriptFileParser
{
public:
    using CScriptFileParser::CScriptFileParser;

    // Compared as a whole vector, so a missing, extra or reordered message fails the test.
    std::vector<std::string> m_aMessages;

protected:
    // The parser calls this through the virtual function. The text is formatted at once, because
    // args is valid only during the call, and the base class version is not called.
    void ReportError(const char* format, va_list args) override
    {
        char text[256];
        // A message longer than 255 characters is cut but still ends in a zero, so an expected
        // text must stay below that length.
        vsnprintf(text, sizeof text, format, args);
        m_aMessages.emplace_back(text);
    }
};

// Appends text in quotes using printable ASCII only. Quotes and backslashes are escaped too, so
// two different strings cannot give the same dump.
void DumpText(std::string& rOut, const std::string& text)
{
    rOut += '"';
    // The bytes are read as unsigned: where char is signed, 0xFF would become a negative int and
    // print as more than two hex digits.
    for (unsigned char c : text)
    {
        if (c == '\r')
            rOut += "\\r";
        else if (c == '\n')
            rOut += "\\n";
        else if (c == '\t')
            rOut += "\\t";
        else if (c == '"' || c == '\\')
            (rOut += '\\') += char(c);
        else if (c < 0x20 || c >= 0x7F)
        {
            // Each such byte takes exactly two digits, which keeps a following letter apart from
            // it: a zero byte and then b give \x00b.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            rOut += hex;
        }
        else
            rOut += char(c);
    }
    rOut += '"';
}

// A tree as one line: name(args){block} with statements apart by spaces; ints as written,
// floats with an "f", strings quoted with C escapes.
std::string Dump(const CScriptKeyword* pKeyword)
{
    std::string out;
    // Statements are walked in a loop and only blocks recurse, so stack use follows the nesting
    // depth and not the number of statements. The test with a hundred thousand statements relies
    // on this when it dumps on a small stack.
    for (; pKeyword; pKeyword = pKeyword->m_pNext)
    {
        if (!out.empty())
            out += ' ';
        out += pKeyword->GetName();
        out += '(';
        for (const CScriptParam* pParam = pKeyword->m_pParams; pParam; pParam = pParam->m_pNext)
        {
            if (pParam != pKeyword->m_pParams)
                out += ',';
            // What is neither int nor float is taken as text and dereferenced. GetText gives null
            // for a number, so another kind of parameter would need its own branch before the last
            // one.
            if (pParam->IsInt())
                out += std::to_string(pParam->GetInt());
            else if (pParam->IsFloat())
            {
                // to_chars writes the shortest digits that read back as the same float, 0.1 and
                // not 0.100000001, whatever the locale. It adds no terminator, so one byte is held
                // back for the zero stored at the returned end.
                char number[32];
                *std::to_chars(number, number + sizeof number - 1, pParam->GetFloat()).ptr = '\0';
                (out += number) += 'f';
            }
            else
                DumpText(out, *pParam->GetText());
        }
        out += ')';
        // An empty block leaves no children behind, so A(5){} is dumped as a(5), just like a
        // statement without braces.
        if (pKeyword->m_pChildren)
            out += '{' + Dump(pKeyword->m_pChildren) + '}';
    }
    return out;
}

std::string Repeat(const std::string& text, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// --- The parse of whole files: tree, error messages and the failure line in "crash.log" ---

// "{dir}" in a case's texts stands for its folder, "{main}" for its main file.
const std::string FailureLine = "Parser: file [{main}] cannot be parsed!\n";

// One script with everything its parse must yield. ParseCases fills the fields by position, so
// their order matters.
struct SParseCase
{
    // Names the case in failure output and is also its folder, so two cases must not share a name.
    std::string m_sName;
    std::string m_sSource;  // of "main.scr"
    // Further files as pairs of path and bytes, the path relative to the case's folder.
    std::vector<std::pair<std::string, std::string>> m_aFiles;
    std::string m_sTree;  // empty when the parse yields null
    std::vector<std::string> m_aMessages;
    std::string m_sLog;  // what "crash.log" gains
};

std::string Substitute(std::string text, const std::string& folder)
{
    // For the case x, {main} becomes x/main.scr and {dir} becomes x/ with its slash, so {dir}b.scr
    // gives x/b.scr. The search starts again from the front after each replacement, so a folder
    // name that contained one of the keys would keep the loop running.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{main}", folder + "/main.scr"},
                              std::pair<std::string, std::string>{"{dir}", folder + "/"}})
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    return text;
}

// Returns the table of scripts, to which two generated include chains are added at the end. In its
// rows an error that comes after a statement has been read with its arguments also logs
// FailureLine, as unknown_keyword shows. An error before that, as in lone_slash, leaves only its
// own message. An argument error inside the very first statement counts as the second kind.
std::vector<SParseCase> ParseCases()
{
    // The 26 letters and 5 further characters make 31, the longest name accepted. One more
    // character gives "word limit exceeded", both in a declaration and in a statement.
    const std::string name31 = "Abcdefghijklmnopqrstuvwxyz_1234";
    const std::string name32 = name31 + "5";

    // A doubled backslash reaches the parser as one, while \r\n is a real line end. The literal
    // with \xFF is split because a hex escape would swallow the b after it, and the s suffix keeps
    // the bytes behind a zero. In integers_wrap the values are taken modulo 2 to the 32nd:
    // 4294967297 becomes 1, 2147483648 becomes -2147483648, and -4294967295 becomes 1.
    std::vector<SParseCase> cases = {
        // Arguments by their declared types.
        {"int_given_a_float", "!A(i)\r\nA(1.5)\r\n", {}, "", {"invalid termination of integer"}, ""},
        {"float_given_an_int", "!A(f)\r\nA(2)\r\n", {}, "a(2f)", {}, ""},
        {"minus_then_space", "!A(i,f)\r\nA(- 5, -\t2.5)\r\n", {}, "a(-5,-2.5f)", {}, ""},
        {"all_types", "!Mix(n,F,S,I)\r\nMix(1,0.1,\"s\",-0)\r\n", {}, "mix(1,0.1f,\"s\",0)", {}, ""},
        {"no_arguments", "!A()\r\nA()\r\nA ( )\r\n", {}, "a() a()", {}, ""},
        {"integers_wrap", "!A(i,i,i,i)\r\nA(4294967297, 2147483648, -2147483648, -4294967295)\r\n", {},
         "a(1,-2147483648,-2147483648,1)", {}, ""},
        {"float_forms", "!A(f,f,f)\r\nA(3., 0.001, 1234567.5)\r\n", {}, "a(3f,0.001f,1234567.5f)", {}, ""},
        {"float_leading_point", "!A(f)\r\nA(.5)\r\n", {}, "", {"expected number"}, ""},
        {"float_bad_end", "!A(f)\r\nA(1.5x)\r\n", {}, "", {"invalid termination of float"}, ""},
        {"float_at_end_of_data", "!A(f)\r\nA(1.5", {}, "", {"invalid termination of float"}, ""},
        {"int_without_digits", "!A(i)\r\nA(+1)\r\n", {}, "", {"expected number"}, ""},
        {"comment_inside_number", "!A(i)\r\nA(1/*x*/)\r\n", {}, "", {"invalid termination of integer"}, ""},

        // Statements.
        {"one_semicolon", "!A()\r\nA();\r\nA()\r\n", {}, "a() a()", {"its not c!"}, ""},
        {"two_semicolons", "!A()\r\nA();;\r\n", {}, "", {"its not c!", "unknown keyword "}, FailureLine},
        {"semicolon_after_block", "!A()\r\nA(){A()};\r\n", {}, "", {"unknown keyword "}, FailureLine},
        {"semicolon_after_declaration", "!A();\r\nA()\r\n", {}, "", {"unknown keyword "}, ""},
        {"case_insensitive_names", "!Foo(i)\r\nFOO(1)\r\nfoo(2)\r\n", {}, "foo(1) foo(2)", {}, ""},
        {"name_of_31", "!" + name31 + "()\r\n" + name31 + "()\r\n", {}, "abcdefghijklmnopqrstuvwxyz_1234()", {}, ""},
        {"statement_name_of_32", "!" + name31 + "()\r\n" + name32 + "()\r\n", {}, "",
         {"word limit exceeded", "error in call"}, ""},
        {"declaration_name_of_32", "!" + name32 + "()\r\n", {}, "", {"word limit exceeded", "error in typedef"}, ""},
        {"unknown_keyword", "!A()\r\nA()\r\nFoo()\r\n", {}, "", {"unknown keyword foo"}, FailureLine},
        {"no_opening_bracket", "!A()\r\nA x\r\n", {}, "", {"opening bracket expected"}, ""},
        {"no_comma", "!A(i,i)\r\nA(1 2)\r\n", {}, "", {"comma expected"}, ""},
        {"no_closing_bracket", "!A(i)\r\nA(1 2)\r\n", {}, "", {"closing bracket expected"}, ""},
        {"name_at_end_of_data", "!A()\r\nA", {}, "", {"error in call"}, ""},
        {"stray_closing_brace", "!A()\r\nA()\r\n}\r\n", {}, "", {"unexpected closing curly bracket"}, FailureLine},

        // Blocks and the scope of declarations.
        {"blocks", "!A(i)\r\nA(1){A(2) A(3){A(4)}}A(5){}\r\n", {}, "a(1){a(2) a(3){a(4)}} a(5)", {}, ""},
        {"missing_closing_braces", "!A(i)\r\nA(1){\r\nA(2){A(3)\r\n", {}, "a(1){a(2){a(3)}}", {}, ""},
        {"declaration_ends_with_its_block", "!A()\r\nA(){!B()\r\nB()}\r\nB()\r\n", {}, "",
         {"unknown keyword b"}, FailureLine},
        {"newer_declaration_hides_older",
         "!A(i)\r\n!B()\r\nA(1)\r\nB(){!A(f)\r\nA(2.5)}\r\nA(3)\r\n!A(s)\r\nA(\"x\")\r\n", {},
         "a(1) b(){a(2.5f)} a(3) a(\"x\")", {}, ""},
        {"fails_inside_first_block", "!A()\r\nA(){B()}\r\n", {}, "", {"unknown keyword b"}, FailureLine},
        {"fails_in_second_statement", "!A(i)\r\nA(1)\r\nA(x)\r\n", {}, "", {"expected number"}, FailureLine},
        {"nesting_of_256", "!A()\r\n" + Repeat("A(){", 256) + Repeat("}", 256), {},
         Repeat("a(){", 255) + "a()" + Repeat("}", 255), {}, ""},
        {"nesting_of_257", "!A()\r\n" + Repeat("A(){", 257) + Repeat("}", 257), {}, "", {},
         "Parser: file [{main}] nests blocks more than 256 levels deep\n" + FailureLine},

        // Declarations.
        {"declaration_at_end_of_data", "!", {}, "", {"error in typedef"}, ""},
        {"declaration_without_bracket", "!A i)\r\n", {}, "", {"left bracked expected in typedef"}, ""},
        {"space_after_exclamation", "! A()\r\n", {}, "", {"left bracked expected in typedef"}, ""},
        {"declaration_bad_letter", "!A(x)\r\n", {}, "", {"unexpected characted in typedef"}, ""},
        {"declaration_trailing_comma", "!A(i,)\r\n", {}, "", {"unexpected characted in typedef"}, ""},
        {"declaration_missing_comma", "!A(i i)\r\n", {}, "", {"unexpected characted in typedef"}, ""},
        {"declaration_spaced", "!A( i , s )\r\nA(1,\"t\")\r\n", {}, "a(1,\"t\")", {}, ""},

        // Strings.
        {"escapes", "!S(s)\r\nS(\"a\\nb\\tc\\qd\\\"e\\\\f\")\r\n", {}, "s(\"a\\r\\nb\\tcqd\\\"e\\\\f\")", {}, ""},
        {"escaped_line_breaks", "!S(s)\r\nS(\"1\\\r\n2\\\n\r3\\\n4\\\r5\r\n6\")\r\n", {},
         "s(\"1\\n2\\r3\\n4\\r5\\r\\n6\")", {}, ""},
        {"string_without_quote", "!S(s)\r\nS(x)\r\n", {}, "", {"expected opening \""}, ""},
        {"string_unterminated", "!S(s)\r\nS(\"abc\r\n", {}, "", {"expected ending \""}, ""},
        {"string_ends_in_escape", "!S(s)\r\nS(\"abc\\", {}, "", {"expected ending \""}, ""},
        {"ff_byte_in_string", "!S(s)\r\nS(\"a\xFF" "b\")\r\nS(\"\")\r\n", {}, "s(\"a\\xFFb\") s(\"\")", {}, ""},
        {"zero_byte_in_string", "!S(s)\r\nS(\"a\0b\")\r\n"s, {}, "s(\"a\\x00b\")", {}, ""},

        // Comments and the bytes between tokens.
        // A "//" comment runs on to the next CR LF, over lines that end otherwise, and says once
        // which lines it hid; hidden lines that are only comments lose nothing and are not said.
        {"lf_only_comment", "!A(i)\n// note\nA(1)\nA(2)\n", {}, "", {},
         "WARNING: Parser: file [{main}]: the // comment on line 2 hides lines 3 to 4 (2 lines), to the end of "
         "the file: a // comment runs on to the next CR LF, and line 2 ends in LF alone. Save the file with CR LF "
         "line ends (or write the comment as /* ... */)\n"},
        {"cr_only_comment", "!A(i)\r// note\rA(1)\r", {}, "", {},
         "WARNING: Parser: file [{main}]: the // comment on line 2 hides line 3 (1 line), to the end of the file: "
         "a // comment runs on to the next CR LF, and line 2 ends in CR alone. Save the file with CR LF line ends "
         "(or write the comment as /* ... */)\n"},
        {"lf_comment_up_to_a_crlf", "!A(i)\r\n// note\n\n  A(1) // one\r\nA(2)\r\n", {}, "a(2)", {},
         "WARNING: Parser: file [{main}]: the // comment on line 2 hides line 4 (1 line): a // comment runs on to "
         "the next CR LF, and line 2 ends in LF alone. Save the file with CR LF line ends (or write the comment as "
         "/* ... */)\n"},
        {"lf_comments_hiding_comments", "!A(i)\r\nA(1)\r\n// one\n  // two\n\n// end", {}, "a(1)", {}, ""},
        {"lf_comment_on_the_last_line", "!A(i)\nA(1)\n// end\n", {}, "a(1)", {}, ""},
        {"lf_comment_in_an_include", "!include(\"b.scr\")\r\n!A()\r\nA()\r\n", {{"b.scr", "!B()\n// b\nB()\n"}},
         "a()", {},
         "WARNING: Parser: file [{dir}b.scr]: the // comment on line 2 hides line 3 (1 line), to the end of the "
         "file: a // comment runs on to the next CR LF, and line 2 ends in LF alone. Save the file with CR LF line "
         "ends (or write the comment as /* ... */)\n"},
        {"crlf_comment", "!A(i)\r\n// note\r\nA(1)\r\nA(2)\r\n", {}, "a(1) a(2)", {}, ""},
        {"comments_between_tokens",
         "/* lead */!A(i,s)//x\r\nA /*1*/ ( /*2*/ - /*3*/ 7 , /**/\"s\" /*5*/ ) /*6*/ { /*7*/ } // end", {},
         "a(-7,\"s\")", {}, ""},
        {"line_comment_ends_on_cr", "!A()\r\nA()// x\r", {}, "a()", {}, ""},
        {"block_comment_never_closed", "!A()\r\nA()/* x *", {}, "a()", {}, ""},
        {"lone_slash", "!A()\r\n/A()\r\n", {}, "", {"unknown keyword "}, ""},
        {"ff_byte_in_comments", "// \xFF\r\n!A()\r\nA()/* \xFF */A()\r\n", {}, "a() a()", {}, ""},
        {"ff_byte_between_statements", "!A()\r\nA()\xFF" "A()\r\n", {}, "", {"unknown keyword "}, FailureLine},
        {"empty_file", "", {}, "", {}, ""},
        {"declarations_only", "!A(i)\r\n// nothing else\r\n", {}, "", {}, ""},

        // Includes.
        {"include_scope",
         "!A(i)\r\nA(1)\r\n!include(\"sub/b.scr\")\r\nB(\"x\")\r\nC()\r\n",
         {{"sub/b.scr", "!B(s)\r\nA(2)\r\n!INCLUDE (\"c.scr\")\r\n"}, {"sub/c.scr", "!C()\r\nC()\r\n"}},
         "a(1) a(2) c() b(\"x\") c()", {}, ""},
        {"include_inside_braces", "!A()\r\nA(){!include(\"b.scr\")\r\nB()}\r\nB()\r\n",
         {{"b.scr", "!B()\r\n"}}, "", {"unknown keyword b"}, FailureLine},
        {"include_name_resolved_without_case", "!include(\"SUB\\\\B.SCR\")\r\nB()\r\n",
         {{"sub/b.scr", "!B()\r\n"}}, "b()", {}, ""},
        {"missing_include", "!include(\"nope.scr\")\r\n!A()\r\nA()\r\n", {}, "a()", {}, ""},
        {"error_inside_include", "!A()\r\nA()\r\n!include(\"b.scr\")\r\nA()\r\n", {{"b.scr", "A(1)\r\n"}}, "",
         {"closing bracket expected"}, FailureLine},
        {"include_failing_after_its_statements", "!include(\"b.scr\")\r\n", {{"b.scr", "!A()\r\nA()\r\nB()\r\n"}},
         "", {"unknown keyword b"}, FailureLine},
        {"include_without_bracket", "!include \"b.scr\"\r\n", {}, "", {"left bracked expected in include"}, ""},
        {"include_space_before_name", "!include( \"b.scr\")\r\n", {}, "", {"expected opening \""}, ""},
        {"include_without_closing_bracket", "!include(\"b.scr\"\r\n", {}, "",
         {"right bracked expected in include"}, ""},
        {"self_include", "!A()\r\nA()\r\n!include(\"main.scr\")\r\n", {}, "", {},
         "Parser: file [{dir}main.scr] includes itself\n" + FailureLine},
        {"cyclic_include", "!include(\"b.scr\")\r\n", {{"b.scr", "!B()\r\n!include(\"MAIN.scr\")\r\n"}}, "", {},
         "Parser: file [{dir}MAIN.scr] includes itself\n"},
        // A folder is no file: an empty name (this file's folder) or a folder's name includes
        // nothing, as a missing file does.
        {"include_empty_name", "!A()\r\n!include(\"\")\r\nA()\r\n", {}, "a()", {}, ""},
        {"include_folder", "!include(\"sub\")\r\n!include(\"sub/\")\r\n!A()\r\nA()\r\n",
         {{"sub/b.scr", "!A()\r\n"}}, "a()", {}, ""},
        // A file included twice gives its statements and declarations twice, each time under
        // the declarations in scope where it stands.
        {"include_twice", "!include(\"b.scr\")\r\nB(1)\r\n!include(\"b.scr\")\r\n",
         {{"b.scr", "!B(i)\r\nB(2){B(3)}\r\n"}}, "b(2){b(3)} b(1) b(2){b(3)}", {}, ""},
        {"include_under_other_declarations", "!X(i)\r\n!include(\"b.scr\")\r\n!X(f)\r\n!include(\"b.scr\")\r\n",
         {{"b.scr", "X(1)\r\n"}}, "x(1) x(1f)", {}, ""},
        {"include_with_messages_twice", "!include(\"b.scr\")\r\n!include(\"b.scr\")\r\n",
         {{"b.scr", "!B()\r\nB();\r\n"}}, "b() b()", {"its not c!", "its not c!"}, ""},
    };

    // A chain of distinct files: 32 levels of includes are fine, the 33rd is refused.
    SParseCase chain {"include_chain_of_33", "!include(\"f1.scr\")\r\n", {}, "", {},
                      "Parser: file [{dir}f33.scr] is included more than 32 levels deep\n"};
    // Here the last file, f32.scr, holds the only statement, so its value in the tree proves that
    // the deepest level was reached.
    SParseCase fine {"include_chain_of_32", "!include(\"f1.scr\")\r\n", {}, "a(32)", {}, ""};
    // main.scr includes f1, which makes fN level N. The longer chain reaches f33 and is refused
    // there, so the f34 that f33 names need not exist. The shorter one takes the links 1 to 31
    // from this loop and gets its f32 after it.
    for (int i = 1; i <= 33; ++i)
    {
        std::string next = "!include(\"f" + std::to_string(i + 1) + ".scr\")\r\n";
        // These files only declare. With no statement read, the refusal gives an empty tree and no
        // FailureLine.
        chain.m_aFiles.push_back({"f" + std::to_string(i) + ".scr", "!A(i)\r\n" + next});
        if (i < 32)
            fine.m_aFiles.push_back({"f" + std::to_string(i) + ".scr", next});
    }
    fine.m_aFiles.push_back({"f32.scr", "!A(i)\r\nA(32)\r\n"});
    cases.push_back(chain);
    cases.push_back(fine);
    return cases;
}

TEST(ScriptParserTest, WholeFilesGiveTheirTreeMessagesAndFailureLine)
{
    // One folder serves all the cases, each in a subfolder of its own, and they share one
    // crash.log.
    CTestFolder folder;
    for (const SParseCase& test : ParseCases())
    {
        SCOPED_TRACE(test.m_sName);
        folder.WriteFile(test.m_sName + "/main.scr", test.m_sSource);
        for (const auto& [name, bytes] : test.m_aFiles)
            folder.WriteFile(test.m_sName + "/" + name, bytes);

        // The log keeps growing from case to case, so its length before the parse marks where this
        // case's own text begins.
        std::string logBefore = folder.ReadFile("crash.log");
        CRecordingParser parser(test.m_sName + "/main.scr");
        std::unique_ptr<CScriptKeyword> pTree = parser.Parse();

        // Dump gives an empty text for null, so an empty m_sTree covers both a failed parse and a
        // script without statements.
        EXPECT_EQ(Dump(pTree.get()), test.m_sTree);
        EXPECT_EQ(parser.m_aMessages, test.m_aMessages);
        EXPECT_EQ(folder.ReadFile("crash.log").substr(logBefore.size()), Substitute(test.m_sLog, test.m_sName));
    }
}

// However often a file is read, and by whichever reader, its hidden lines are said once; a
// script held in memory names no file and says nothing, though its parser keeps what it found.
TEST(ScriptParserTest, HiddenLinesAreSaidOnceForAFile)
{
    CTestFolder folder;
    const std::string text = "!A(i)\nA(1)\n// the rest\nA(2)\n";
    folder.WriteFile("keys.scr", text);
    // Each round reads the file twice, through ParseFile and through ParseSettingsScript. All six
    // reads together may leave only one warning.
    for (int read = 0; read < 3; ++read)
    {
        // Each line in full whenever it is said, not counted as a repeat.
        ForgetCrashLogRepeats();
        CScriptFileParser parser("keys.scr");
        bool failed = false;
        std::unique_ptr<CScriptKeyword> pTree(parser.ParseFile(failed));
        EXPECT_EQ(Dump(pTree.get()), "a(1)");
        // The parser has to report the hidden lines on every read, including those on which
        // nothing more is logged.
        EXPECT_EQ(parser.GetHiddenLines().m_iCommentLine, 3);
        EXPECT_EQ(parser.GetHiddenText(), "// the rest\nA(2)\n");
        EXPECT_EQ(Dump(ParseSettingsScript("keys.scr").get()), "a(1)");
    }
    EXPECT_EQ(CountOf(folder.ReadFile("crash.log"), "WARNING: Parser: file [keys.scr]: the // comment on line 3 hides "
                                                    "line 4 (1 line), to the end of the file"),
              1u)
        << folder.ReadFile("crash.log");

    CScriptFileParser memory(text.data(), text.size());
    EXPECT_EQ(Dump(memory.Parse().get()), "a(1)");
    const SHiddenLines& hidden = memory.GetHiddenLines();
    EXPECT_EQ(hidden.m_iCommentLine, 3);
    EXPECT_EQ(hidden.m_iFirst, 4);
    EXPECT_EQ(hidden.m_iLast, 4);
    EXPECT_TRUE(hidden.m_bToTheEnd);
    // This counts parser warnings for whatever source, so a warning from the parse in memory would
    // raise it to 2.
    EXPECT_EQ(CountOf(folder.ReadFile("crash.log"), "WARNING: Parser:"), 1u);
}

// A file including another a thousand times that includes a third a thousand times would take
// a million includes: the parse gives up once its includes pass their byte budget, and each
// file is read from disk once.
TEST(ScriptParserTest, IncludesOfOneParseHaveAByteBudget)
{
    CTestFolder folder;
    folder.WriteFile("fan/c.scr", "!C()\r\nC()\r\n");
    // An include line takes 19 bytes and c.scr 11. Carried out in full, the parse would take
    // b.scr's 19000 bytes a thousand times and c.scr's 11 bytes a million times, 30000000 bytes in
    // all against a budget of 8388608.
    folder.WriteFile("fan/b.scr", Repeat("!include(\"c.scr\")\r\n", 1000));
    folder.WriteFile("fan/main.scr", Repeat("!include(\"b.scr\")\r\n", 1000));
    std::unique_ptr<CScriptKeyword> pTree = ParseScriptFile("fan/main.scr");
    EXPECT_EQ(pTree, nullptr);
    // Only the end of the line is looked for, which leaves open which file the message names.
    EXPECT_NE(folder.ReadFile("crash.log").find("] takes the includes of one parse past "
                                                "8388608 bytes\n"),
              std::string::npos)
        << folder.ReadFile("crash.log");

    // Within the budget the same tree comes out whether a file is parsed anew or copied.
    folder.WriteFile("small/c.scr", "!C(s)\r\nC(\"c\"){C(\"d\")}\r\n");
    // Ten includes of a file with ten includes give 100 copies of c.scr's statement, still far
    // below the budget.
    folder.WriteFile("small/b.scr", Repeat("!include(\"c.scr\")\r\n", 10));
    folder.WriteFile("small/main.scr", Repeat("!include(\"b.scr\")\r\n", 10));
    pTree = ParseScriptFile("small/main.scr");
    std::string one = "c(\"c\"){c(\"d\")}";
    std::string expected = one;
    // Starts at 1 because expected already holds the first copy. The space goes between copies, as
    // Dump puts it.
    for (int i = 1; i < 100; ++i)
        expected += " " + one;
    EXPECT_EQ(Dump(pTree.get()), expected);
}

// A missing file gives null as a failed parse does, but leaves no trace in the log, so a caller
// cannot tell from crash.log that it was asked for.
TEST(ScriptParserTest, MissingFileIsNullWithoutALogLine)
{
    CTestFolder folder;
    EXPECT_EQ(ParseScriptFile("nothing/here.scr"), nullptr);
    EXPECT_EQ(ParseScriptByName("nothing/here"), nullptr);
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
}

TEST(ScriptParserTest, ReadsACheckedInSettingsFileByNameThroughThePathResolver)
{
    // Written the way the settings writers write: declarations first, CR LF line ends.
    std::string path = FixturePath("SCR\\audiosettings");
    // The name has a backslash and no extension, and the lookup by name has to find the file all
    // the same.
    std::unique_ptr<CScriptKeyword> pTree = ParseScriptByName(path);
    EXPECT_EQ(Dump(pTree.get()), "api(\"OpenAL\") mixfrequency(44100) channels(16) forcesoftware() cdvolume(-5) "
                                 "fxvolume(100) extrasounds01()");
    // Dump accepts null, so the comparison before this can report a failed parse. The dereferences
    // that follow cannot, hence an assertion that ends the test.
    ASSERT_TRUE(pTree);
    // The tree holds names in lower case, and IsNamed ignores case. It compares whole names, so a
    // name one letter short does not match.
    EXPECT_TRUE(pTree->IsNamed("API"));
    EXPECT_TRUE(pTree->m_pNext->IsNamed("MixFrequency"));
    EXPECT_FALSE(pTree->m_pNext->IsNamed("MixFrequenc"));
    EXPECT_EQ(pTree->m_pNext->GetParam(0)->GetInt(), 44100);
    // Asking for a parameter past the last one gives null and is no error.
    EXPECT_EQ(pTree->m_pNext->GetParam(1), nullptr);
    // Readers take 0 or null for an argument of another type.
    EXPECT_EQ(pTree->GetParam(0)->GetInt(), 0);
    EXPECT_EQ(pTree->GetParam(0)->GetFloat(), 0.0f);
    EXPECT_EQ(pTree->m_pNext->GetParam(0)->GetText(), nullptr);
}

TEST(ScriptParserTest, ParseFileKeepsTheStatementsBeforeAnError)
{
    CTestFolder folder;
    // The third statement fails on x. The two before it are kept, block included, and A(4) after
    // it is not read.
    folder.WriteFile("broken.scr", "!A(i)\r\nA(1)\r\nA(2){A(3)}\r\nA(x)\r\nA(4)\r\n");
    CRecordingParser parser("broken.scr");
    bool bFailed = false;
    // Parse gives null for this kind of error, as the case fails_in_second_statement shows.
    // ParseFile hands over what it has and reports the failure only through bFailed, so a caller
    // has to look at both.
    std::unique_ptr<CScriptKeyword> pTree(parser.ParseFile(bFailed));
    EXPECT_TRUE(bFailed);
    EXPECT_EQ(Dump(pTree.get()), "a(1) a(2){a(3)}");
    EXPECT_EQ(parser.m_aMessages, std::vector<std::string> {"expected number"});
    // Only Parse (and ParseScriptFile) log the failure line.
    EXPECT_EQ(folder.ReadFile("crash.log"), "");
}

TEST(ScriptParserTest, ParseBlockLeavesTopLevelDeclarationsToTheCaller)
{
    const std::string source = "!A(i)\r\nA(1){!B()\r\n}\r\n!C(s)\r\nC(\"x\")\r\n";
    CScriptFileParser parser(source.data(), source.size());
    EXPECT_EQ(parser.GetDirectory(), "");
    // Receives the top-level declarations, which are keywords as well: their parameters have the
    // declared types and hold 0 or an empty text. They are a chain apart from the tree, and the
    // caller frees both.
    CScriptKeyword* pDeclarations = nullptr;
    bool bFailed = false;
    CScriptKeyword* pTree = parser.ParseBlock(pDeclarations, bFailed, false);
    EXPECT_FALSE(bFailed);
    EXPECT_EQ(Dump(pTree), "a(1) c(\"x\")");
    // Newest first; B went with its block.
    EXPECT_EQ(Dump(pDeclarations), "c(\"\") a(0)");
    CScriptFileParser::FreeKeywords(pDeclarations);
    CScriptFileParser::FreeKeywords(pTree);
    // Null must be accepted, so a caller can free an empty result without a test.
    CScriptFileParser::FreeKeywords(nullptr);
}

TEST(ScriptParserTest, TokenRoutines)
{
    // The offsets checked below count bytes of this text: the first CR is at 4, the block comment
    // starts at 14, word_1 at 22, the comma is at 33 and the LF after it at 34.
    const std::string source = "ab\xFF" "c\r\n  // x\r\n/* y */ word_1 -12 ,\n\"q\\\"\" tail";
    CScriptFileParser parser(source.data(), source.size());
    // At the very start there is nothing to step back over: the call gives -1 and the position
    // stays, so a is read next.
    EXPECT_EQ(parser.UngetChar(), -1);
    EXPECT_EQ(parser.GetChar(), 'a');
    EXPECT_EQ(parser.GetChar(), 'b');
    EXPECT_EQ(parser.GetChar(), 0xFF);  // data, not the end
    // Both bounds are offsets for the line of the current position. The end is that of the CR or
    // LF itself, here 4, and on a last line without one it is the size of the data.
    EXPECT_EQ(parser.GetLineStart(), 0u);
    EXPECT_EQ(parser.GetLineEnd(), 4u);
    // Gives 0 when it has stepped back one byte, so the next GetChar returns the same byte again.
    EXPECT_EQ(parser.UngetChar(), 0);
    EXPECT_EQ(parser.GetChar(), 0xFF);
    EXPECT_EQ(parser.GetChar(), 'c');
    // One call passes the line end, the // comment and the block comment, and stops on the w of
    // word_1. It gives 0 while data is left and -1 once it has run out.
    EXPECT_EQ(parser.SkipWhitespace(), 0);
    char word[8];
    EXPECT_TRUE(parser.ReadWord(word, sizeof word));
    EXPECT_STREQ(word, "word_1");
    // The block comment and the word share a line, so that line starts at 14, where the comment
    // opens, and not at the word.
    EXPECT_EQ(parser.GetLineStart(), 14u);
    EXPECT_EQ(parser.GetLineEnd(), 34u);
    EXPECT_EQ(parser.SkipWhitespace(), 0);
    bool bFailed = false;
    EXPECT_EQ(parser.ReadInt(bFailed)->GetInt(), -12);
    parser.SkipWhitespace();
    EXPECT_EQ(parser.GetChar(), ',');
    parser.SkipWhitespace();
    // The quotes around the string are dropped and the escaped quote inside it is kept as a plain
    // one.
    EXPECT_EQ(*parser.ReadString(bFailed)->GetText(), "q\"");
    EXPECT_FALSE(bFailed);
    parser.SkipWhitespace();
    // The result is false because the data ends right behind the word, although the buffer does
    // hold it. The case name_at_end_of_data shows the effect on a script: a bare name at the end
    // is an error.
    EXPECT_FALSE(parser.ReadWord(word, sizeof word));  // runs into the end
    EXPECT_STREQ(word, "tail");
    EXPECT_TRUE(parser.AtEnd());
    // The end has a value of its own outside the byte range, which is what lets 0xFF count as
    // data.
    EXPECT_EQ(parser.GetChar(), CScriptFileParser::EndOfData);
    EXPECT_EQ(parser.SkipWhitespace(), -1);
    EXPECT_EQ(parser.GetLineEnd(), source.size());

    parser.Rewind();
    EXPECT_EQ(parser.GetPosition(), 0u);
    // The text starts with ab, so the second letter no longer fits and the read is refused.
    EXPECT_FALSE(parser.ReadWord(word, 2));  // "a" and its terminator fill the buffer

    const std::string comments = "/* a */ x\r\n y";
    CScriptFileParser commentParser(comments.data(), comments.size());
    // Both skip routines expect the two opening characters to have been read already, so these
    // calls consume them first.
    commentParser.GetChar();
    commentParser.GetChar();
    // Stops just behind the closing mark, so the space before x is the next byte.
    EXPECT_EQ(commentParser.SkipBlockComment(), 0);
    EXPECT_EQ(commentParser.GetChar(), ' ');
    // No opening is looked for: the routine runs from the current position past the next CR LF,
    // over x, to the space before y.
    EXPECT_EQ(commentParser.SkipLineComment(), 0);
    EXPECT_EQ(commentParser.GetChar(), ' ');
    // No CR LF follows y, so the comment reaches the end of the data, which gives -1.
    EXPECT_EQ(commentParser.SkipLineComment(), -1);
}

TEST(ScriptParserTest, CopiedArgumentsOwnTheirWholeChain)
{
    // A chain of three kinds of parameter, so that the copy has to make each following one with
    // its right type.
    CScriptIntParam first(7);
    first.m_pNext = new CScriptStringParam("text");
    first.m_pNext->m_pNext = new CScriptFloatParam(1.5f);

    CScriptIntParam copy(first);
    // Changed after the copy was made: a copy that shared the chain would now show the new text as
    // well.
    first.m_pNext->GetText()->assign("changed");
    ASSERT_NE(copy.m_pNext, first.m_pNext);
    EXPECT_EQ(copy.GetInt(), 7);
    EXPECT_EQ(*copy.m_pNext->GetText(), "text");
    EXPECT_EQ(copy.m_pNext->m_pNext->GetFloat(), 1.5f);
    EXPECT_EQ(copy.m_pNext->m_pNext->m_pNext, nullptr);
}

// --- Binary keyword form ---

std::string Bytes(FILE* file)
{
    std::string bytes;
    // A stream that was written to must be repositioned before it is read, and rewind does that as
    // well as going back to the first byte. The loop leaves the stream at its end.
    rewind(file);
    // c is an int so that a 0xFF byte stays distinct from EOF.
    for (int c; (c = fgetc(file)) != EOF;)
        bytes += char(c);
    return bytes;
}

// Gives a temporary file that holds the bytes and stands at its start, ready for LoadBinary. The
// caller closes it, which also removes it.
std::FILE* FileOf(const std::string& bytes)
{
    std::FILE* file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    return file;
}

// The parser is gone when this returns, so the tree must not refer to anything inside it.
std::unique_ptr<CScriptKeyword> ParseText(const std::string& source)
{
    CScriptFileParser parser(source.data(), source.size());
    return parser.Parse();
}

// Spells out the expected bytes of the binary form through chained calls. A number becomes four
// bytes with the lowest first, and a text only its characters, so its length has to be written
// before it, as in (1)("a").
struct SBinaryWriter
{
    std::string m_sBytes;
    SBinaryWriter& operator()(int32_t value)
    {
        uint8_t field[4];
        WriteU32LE(field, uint32_t(value));
        m_sBytes.append(reinterpret_cast<char*>(field), 4);
        return *this;
    }
    SBinaryWriter& operator()(const std::string& text)
    {
        m_sBytes += text;
        return *this;
    }
    // Floats need a function with a name: the call operator would take 2.5f as an int32_t and
    // write 2.
    SBinaryWriter& Float(float value)
    {
        uint8_t field[4];
        WriteF32LE(field, value);
        m_sBytes.append(reinterpret_cast<char*>(field), 4);
        return *this;
    }
};

TEST(ScriptKeywordBinaryTest, SavesTheRecordLayout)
{
    auto pTree = ParseText("!A(i,f,s)\r\n!B()\r\nA(1, 2.5, \"hi\"){B() B()}\r\nB()\r\n");
    ASSERT_TRUE(pTree);
    std::FILE* file = tmpfile();
    ASSERT_TRUE(pTree->SaveBinary(file));

    SBinaryWriter expected;
    // A record is 16, the length of the name and the name. Then come the arguments, each with a
    // tag: 0 and an int, 1 and a float, 2 and a length with its text. 32 opens the block.
    expected(16)(1)("a")(0)(1)(1).Float(2.5f)(2)(2)("hi")(32);
    // The two records inside the block follow one another directly, and -1 closes their chain.
    // After it the outer chain goes on, and the last -1 ends that one and the data.
    expected(16)(1)("b")(16)(1)("b")(-1);
    expected(16)(1)("b")(-1);
    EXPECT_EQ(Bytes(file), expected.m_sBytes);
    fclose(file);
}

TEST(ScriptKeywordBinaryTest, LoadGivesAnEqualTreeAndStopsAtItsEnd)
{
    // The tree holds what could get lost on the way: a negative int, a float without an exact
    // binary value, an 0xFF byte and a line break inside a string, an empty string, and blocks
    // within blocks.
    auto pTree = ParseText("!A(i,f,s)\r\n!B()\r\n"
                           "A(-1, 0.1, \"\xFF\r\nx\"){B(){B(){A(2,3,\"\")}B()}}\r\nB(){B()}\r\nA(3,4,\"end\")\r\n");
    ASSERT_TRUE(pTree);
    std::FILE* file = tmpfile();
    ASSERT_TRUE(pTree->SaveBinary(file));
    // Written right behind the tree to show that loading reads up to the closing -1 and no
    // further.
    fputs("after", file);
    rewind(file);

    std::unique_ptr<CScriptKeyword> pLoaded = CScriptKeyword::LoadBinary(file);
    EXPECT_EQ(Dump(pLoaded.get()), Dump(pTree.get()));
    char after[8] = {};
    // Asks for more than is there, so that bytes left over from the tree would show as a count
    // above 5. The spare zeros in the buffer terminate the text.
    EXPECT_EQ(fread(after, 1, sizeof after, file), 5u);
    EXPECT_STREQ(after, "after");
    fclose(file);
}

TEST(ScriptKeywordBinaryTest, EveryTruncationIsRefused)
{
    auto pTree = ParseText("!A(i,f,s)\r\n!B()\r\nA(1, 2, \"text\"){B(){B()}B()}\r\nB()\r\n");
    ASSERT_TRUE(pTree);
    std::FILE* whole = tmpfile();
    ASSERT_TRUE(pTree->SaveBinary(whole));
    const std::string bytes = Bytes(whole);
    fclose(whole);

    // Tries each proper prefix, from no bytes at all to one byte short. Even when only part of the
    // final -1 is missing, the load must give null and not the part of the tree it has read.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        std::FILE* file = FileOf(bytes.substr(0, length));
        EXPECT_EQ(CScriptKeyword::LoadBinary(file), nullptr) << "cut at " << length;
        fclose(file);
    }
}

TEST(ScriptKeywordBinaryTest, HostileRecordsAreRefused)
{
    // 31 characters, the longest name that loads, which matches the limit on names in script text.
    const std::string name31(31, 'n');
    struct SCase
    {
        const char* m_sName;
        std::string m_sBytes;
        bool m_bLoads;
    };
    // The refused rows break one rule each: names take 0 to 31 characters, a length may not be
    // negative or exceed the data, a block must begin with a record, and a record has at most one
    // block. In the row with blocks 256 deep, each block adds a 32 and a record, and 257 ends
    // follow: one for each block and one for the outermost chain.
    const SCase cases[] = {
        {"name of 31", SBinaryWriter()(16)(31)(name31)(-1).m_sBytes, true},
        {"empty name", SBinaryWriter()(16)(0)(-1).m_sBytes, true},
        {"name of 32", SBinaryWriter()(16)(32)(name31 + "n")(-1).m_sBytes, false},
        {"negative name length", SBinaryWriter()(16)(-4)(-1).m_sBytes, false},
        {"huge name length", SBinaryWriter()(16)(0x7FFFFFFF)("ab")(-1).m_sBytes, false},
        {"not a record", SBinaryWriter()(17)(1)("a")(-1).m_sBytes, false},
        {"unknown tag", SBinaryWriter()(16)(1)("a")(7)(-1).m_sBytes, false},
        {"huge string", SBinaryWriter()(16)(1)("a")(2)(0x7FFFFFFF)("abc").m_sBytes, false},
        {"negative string length", SBinaryWriter()(16)(1)("a")(2)(-1)(-1).m_sBytes, false},
        {"block without a record", SBinaryWriter()(16)(1)("a")(32)(0)(5)(-1).m_sBytes, false},
        {"second block", SBinaryWriter()(16)(1)("a")(32)(16)(1)("b")(-1)(32)(16)(1)("c")(-1)(-1).m_sBytes, false},
        {"no end", SBinaryWriter()(16)(1)("a")(16)(1)("b").m_sBytes, false},
        {"blocks 256 deep", SBinaryWriter()(16)(1)("a")(Repeat(SBinaryWriter()(32)(16)(1)("a").m_sBytes, 256))(
                                Repeat(SBinaryWriter()(-1).m_sBytes, 257)).m_sBytes,
         true},
        {"blocks 257 deep", SBinaryWriter()(16)(1)("a")(Repeat(SBinaryWriter()(32)(16)(1)("a").m_sBytes, 257))(
                                Repeat(SBinaryWriter()(-1).m_sBytes, 258)).m_sBytes,
         false},
    };
    for (const SCase& test : cases)
    {
        std::FILE* file = FileOf(test.m_sBytes);
        // Only whether a tree comes back is compared, with the row's name to tell the cases apart.
        EXPECT_EQ(CScriptKeyword::LoadBinary(file) != nullptr, test.m_bLoads) << test.m_sName;
        fclose(file);
    }
}

// --- Long lists ---

TEST(ScriptParserTest, HundredThousandStatementsParseRoundTripAndFreeOnASmallStack)
{
    // Puts 100000 statements side by side at the top level and as many again inside the block of
    // one last Group, so both kinds of chain become long.
    std::string source = "!Item(i,s)\r\n!Group()\r\n";
    const int count = 100000;
    for (int i = 0; i < count; ++i)
        source += "Item(" + std::to_string(i) + ",\"x\")\r\n";
    source += "Group(){" + Repeat("Item(1,\"y\")\r\n", count) + "}\r\n";

    // Anything that recursed once per statement would overrun this stack many times over.
    int result = RunOnNewThread(
        [&source] {
            // Each step that can fail returns its own number, from 1 for the parse to 5 for the
            // final counts, so the one result compared at the end tells which step it was.
            auto pTree = ParseText(source);
            if (!pTree)
                return 1;
            std::FILE* file = tmpfile();
            if (!pTree->SaveBinary(file))
                return 2;
            rewind(file);
            std::unique_ptr<CScriptKeyword> pLoaded = CScriptKeyword::LoadBinary(file);
            fclose(file);
            if (!pLoaded)
                return 3;
            // Dump walks both trees here, so it has to manage on the small stack as well.
            if (Dump(pLoaded.get()) != Dump(pTree.get()))
                return 4;
            int items = 0;
            const CScriptKeyword* pLast = pLoaded.get();
            // Stops on the last statement, the Group, without counting it, so items must equal
            // count exactly.
            for (; pLast->m_pNext; pLast = pLast->m_pNext)
                ++items;
            int children = 0;
            for (const CScriptKeyword* pChild = pLast->m_pChildren; pChild; pChild = pChild->m_pNext)
                ++children;
            // Both trees are destroyed as this function returns, still on the small stack, so
            // freeing the long chains is part of the test.
            return items == count && children == count ? 0 : 5;
        },
        256 * 1024);
    EXPECT_EQ(result, 0);
}

} // namespace
