// The command's own file access by UTF-8 name. The command keeps every path as UTF-8; these calls
// hand it to the system in the form the system wants (on Windows: wide characters, and the long
// form of a path too long for the old limit).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// std::fopen by UTF-8 name; nullptr with errno set.
std::FILE* OpenFile(const std::string& path, const char* mode);

struct FileFacts {
    bool folder = false;
    int64_t size = 0;
};
// What the path names; false, with errno set, when it names nothing or cannot be looked at.
bool LookUpFile(const std::string& path, FileFacts* facts);

// Whether this process may open it for reading; false with errno set.
bool CanRead(const std::string& path);

// Sets an environment variable of this process unless it is set already.
void SetEnvironmentDefault(const char* name, const char* value);
