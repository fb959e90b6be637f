#pragma once

#include <cstddef>
#include <string>

// SHA-256 of a block of bytes, as 64 lower-case hexadecimal digits: how the engine tells its own
// files (the class files the build made) from others of the same name.
std::string Sha256Hex(const void* data, size_t size);
