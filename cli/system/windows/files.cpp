/*
 * Turns each UTF-8 path into a wide one through SystemPath before the Windows call. Where a Win32
 * call rather than the C runtime fails, its last error is translated into errno, so callers read
 * failures as they do on POSIX.
 */
#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "cli/system/files.h"
#include "cli/system/windows/wide_text.h"

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(SystemPath(path).c_str(), WideText(mode).c_str());
}

bool LookUpFile(const std::string& path, FileFacts* facts) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(SystemPath(path).c_str(), GetFileExInfoStandard, &data)) {
        errno = ErrnoOf(GetLastError());
        return false;
    }
    facts->folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    facts->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return true;
}

bool CanRead(const std::string& path) {
    // Opened as FFmpeg will open it, sharing with any other reader or writer.
    const HANDLE file =
        CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Backup semantics let a folder open here too; without that flag it would fail as access
    // denied.
    if (file == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return false;
    }
    CloseHandle(file);
    return true;
}

void SetEnvironmentDefault(const char* name, const char* value) {
    // _putenv_s would overwrite, so the check comes first.
    if (!std::getenv(name)) _putenv_s(name, value);
}
