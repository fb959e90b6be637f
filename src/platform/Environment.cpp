/*
 * Wraps getenv, setenv and std::filesystem::current_path, turning a null pointer or an error code
 * into nullopt, false or an empty string; the error_code overloads report a folder failure without
 * throwing.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <filesystem>

std::optional<std::string> GetEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool SetEnvironment(const char* name, const char* value)
{
    return setenv(name, value, 1) == 0;
}

std::string GetCurrentFolder()
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::string() : folder.string();
}

bool SetCurrentFolder(const std::string& path)
{
    std::error_code error;
    std::filesystem::current_path(path, error);
    return !error;
}
