/*
 * Loads a library with dlopen, keeps its one handle for symbol lookups, and finds the running
 * program through /proc/self/exe.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <filesystem>

bool CSharedLibrary::Open(const std::string& path)
{
    Close();
    // RTLD_NOW resolves undefined functions here, so a missing one fails Open instead of a later
    // call; RTLD_GLOBAL offers the symbols to libraries loaded afterwards.
    m_pHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!m_pHandle)
    {
        const char* reason = dlerror();
        m_sLastError = reason ? reason : "unknown error";
        return false;
    }
    m_sLastError.clear();
    return true;
}

void CSharedLibrary::Close()
{
    if (m_pHandle)
        dlclose(m_pHandle);
    m_pHandle = nullptr;
}

void* CSharedLibrary::GetSymbol(const char* name)
{
    if (!m_pHandle)
    {
        m_sLastError = "the library is not open";
        return nullptr;
    }
    // Clears any older error, so that the dlerror below can only speak of this lookup.
    dlerror();
    void* symbol = dlsym(m_pHandle, name);
    if (!symbol)
    {
        const char* reason = dlerror();
        m_sLastError = reason ? reason : "the symbol is null";
    }
    return symbol;
}

std::string ProgramPath()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.string();
}

std::string ProgramFolder()
{
    std::filesystem::path program = ProgramPath();
    if (!program.has_parent_path())
        return ".";
    return program.parent_path().string();
}
