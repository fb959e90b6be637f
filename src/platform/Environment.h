#pragma once

#include <optional>
#include <string>

// A variable of this process's environment; nullopt when it is not set.
std::optional<std::string> GetEnvironment(const char* name);
// Sets an environment variable of this process (and of the programs it starts).
bool SetEnvironment(const char* name, const char* value);

// The process's current folder, against which relative paths are opened; "" when it cannot be
// told.
std::string GetCurrentFolder();
// Makes path the current folder; false (the folder unchanged) when it cannot be entered.
bool SetCurrentFolder(const std::string& path);
