#pragma once

#include <string>

// A shared library opened at run time (the Java VM, FFmpeg's libraries). Symbols are looked up by name; the library
// stays loaded until Close or the destructor.
class CSharedLibrary
{
public:
    CSharedLibrary() = default;
    ~CSharedLibrary() { Close(); }
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    // false (with the loader's reason in LastError) when the file cannot be loaded.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_pHandle != nullptr; }
    // null (with the loader's reason in LastError) when the library has no such symbol.
    void* GetSymbol(const char* name);

    const std::string& LastError() const { return m_sLastError; }

private:
    void* m_pHandle = nullptr;
    std::string m_sLastError;
};

// The full path of the running program's file; "" when it cannot be told.
std::string ProgramPath();
// The folder that holds the running program, without a trailing "/"; "." when it cannot be told.
std::string ProgramFolder();
