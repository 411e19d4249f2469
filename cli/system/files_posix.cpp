/*
 * Hands UTF-8 names unchanged to the POSIX calls, which leave errno set for the caller on failure.
 */
#include "cli/system/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool LookUpFile(const std::string& path, FileFacts* facts) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    if (::stat(path.c_str(), &st) != 0) return false;
    facts->folder = S_ISDIR(st.st_mode);
    facts->size = static_cast<int64_t>(st.st_size);
    return true;
}

bool CanRead(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The final 0 keeps a value that is already set.
void SetEnvironmentDefault(const char* name, const char* value) { ::setenv(name, value, 0); }
