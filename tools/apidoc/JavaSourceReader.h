#pragma once

// What the Java API reference takes from the engine's Java sources (java/*.java): each class's
// comment, what it extends, and the members a game can reach (every member but the private
// ones), each with the one line of the documentation comment ("/** ... */") just above it. Only
// the forms the engine's classes use are read: one top-level class a file, fields, constants,
// constructors and methods; a nested class is skipped.
#include <string>
#include <vector>

struct SJavaMember
{
    enum EKind
    {
        eConstant,  // static final with a value
        eField,
        eConstructor,
        eMethod,
        eNative,
    };
    EKind m_eKind = eField;
    std::string m_sModifiers;  // "static", "protected static", ...: as written, bar public, final and native
    std::string m_sType;       // the field's or the method's type as written; "" for a constructor
    std::string m_sName;
    std::vector<std::string> m_asParameterTypes;  // as written ("Class<?>", "String[]")
    std::vector<std::string> m_asParameterNames;
    std::string m_sValue;       // a constant's value as written
    std::string m_sDescriptor;  // the JNI descriptor: "F", "(LVector;F)V"
    std::string m_sDoc;         // the documentation comment as one line; "" when there is none
    int m_iLine = 0;
};

struct SJavaClass
{
    std::string m_sName;
    std::string m_sFile;     // as given to ReadJavaSource
    std::string m_sExtends;  // "" for none
    std::string m_sComment;  // the comment above the class, as one paragraph
    std::vector<SJavaMember> m_aMembers;  // in the order of the source
    bool m_bDeclaresConstructor = false;
};

// Reads one source file; false, with what went wrong in error, when no class can be read from it.
bool ReadJavaSource(const std::string& path, SJavaClass& javaClass, std::string& error);

// The JNI descriptor of a Java type as written in a file whose imports are given (the names
// after "import"): primitives, arrays, java.lang's classes, imported and fully qualified names;
// any other name is a class of the unnamed package.
std::string JavaTypeDescriptor(const std::string& type, const std::vector<std::string>& imports);
