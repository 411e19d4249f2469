// Output that appears only when complete, on Windows. The temporary file beside the target is moved
// into place with MoveFileExW. Where POSIX signals stop the work elsewhere, the console's events do
// here: Ctrl-C, Ctrl-Break, and the console window closing (or the user logging off). Files are
// replaced only as Windows lets a program write over them: not a read-only file, not a hidden or
// system file (CreateFile with CREATE_ALWAYS, as any program's "save" opens it, is refused for
// those), and not one another program holds open without sharing its deletion.
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/media/failure.h"
#include "cli/media/output_file.h"
#include "cli/system/windows/wide_text.h"

namespace {

// What stopped us, as the signal numbers the POSIX build reports: SIGINT for Ctrl-C, SIGBREAK for
// Ctrl-Break, SIGHUP's number (1, which Windows does not define) for the console going away.
constexpr int kConsoleClosed = 1;
volatile LONG g_signal = 0;

// Temporary files alive right now, in plain arrays that the console's handler thread can read
// while the work runs. Their paths are kept wide, in the form the file calls take.
constexpr int kMaxLive = 4;
constexpr int kLongestPath = 32768;
wchar_t g_live[kMaxLive][kLongestPath];
SRWLOCK g_live_lock = SRWLOCK_INIT;

int LiveCount() {
    AcquireSRWLockShared(&g_live_lock);
    int n = 0;
    for (const auto& path : g_live) n += path[0] != L'\0';
    ReleaseSRWLockShared(&g_live_lock);
    return n;
}

// Deletes what is left; a file another handle still holds open cannot be deleted, and the next run
// into its folder removes it as a partial file of a run that was stopped.
void RemoveLiveFiles() {
    AcquireSRWLockExclusive(&g_live_lock);
    for (auto& path : g_live)
        if (path[0] != L'\0' && DeleteFileW(path)) path[0] = L'\0';
    ReleaseSRWLockExclusive(&g_live_lock);
}

void Remember(const std::wstring& path, bool alive) {
    AcquireSRWLockExclusive(&g_live_lock);
    for (auto& slot : g_live) {
        if (alive && slot[0] == L'\0' && path.size() < kLongestPath) {
            std::wmemcpy(slot, path.c_str(), path.size() + 1);
            break;
        }
        if (!alive && path == slot) {
            slot[0] = L'\0';
            break;
        }
    }
    ReleaseSRWLockExclusive(&g_live_lock);
}

// Runs on a thread of its own, which the system starts for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: {
            const LONG number = event == CTRL_C_EVENT ? SIGINT : SIGBREAK;
            if (InterlockedCompareExchange(&g_signal, number, 0) == 0) return TRUE;
            // A second press ends the process at once, as the default handler does.
            RemoveLiveFiles();
            return FALSE;
        }
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            InterlockedCompareExchange(&g_signal, kConsoleClosed, 0);
            // The system ends the process when this returns, and after five seconds at the latest:
            // the work loop gets most of that time to stop and remove its file itself.
            for (int waited = 0; waited < 4000 && LiveCount() > 0; waited += 50) Sleep(50);
            RemoveLiveFiles();
            return TRUE;
        default: return FALSE;
    }
}

// The part of a path up to its last separator (or past a drive's colon): the temporary file is
// named by appending to it, so a drive-relative or relative target keeps its meaning.
size_t NameStart(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return separator + 1;
    if (path.size() >= 2 && path[1] == ':') return 2;
    return 0;
}

std::string Folder(const std::string& path) {
    const size_t start = NameStart(path);
    if (start == 0) return ".";
    std::string folder = path.substr(0, start);
    // "C:\" and "\" are folders as they stand; "C:\videos\" is "C:\videos".
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

std::string Extension(const std::string& base) {
    const size_t dot = base.rfind('.');
    return (dot == std::string::npos || dot == 0) ? std::string() : base.substr(dot);
}

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size) || size == 0) return "localhost";
    std::string host = Utf8Text(std::wstring(name, size));
    for (char& c : host)
        if (c == '/' || c == '\\') c = '_';
    return host;
}

std::string ErrorText(DWORD error) { return std::strerror(ErrnoOf(error)); }

bool ProcessIsGone(long pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

// Partial files of runs on this computer whose process no longer exists: removed, each named on
// stderr. `prefix` is the target's path up to its name, as it was given.
void RemoveStaleTempFiles(const std::string& prefix) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(SystemPath(prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    const std::string host = HostName();
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::string name = Utf8Text(found.cFileName);
        TempNameParts parts;
        if (!ParseTempName(name, &parts) || parts.host != host) continue;
        if (parts.pid == static_cast<long>(GetCurrentProcessId()) || !ProcessIsGone(parts.pid)) continue;
        const std::string path = prefix + name;
        if (DeleteFileW(SystemPath(path).c_str()))
            std::fprintf(stderr, "orvane: removed %s, a partial file left by an earlier run that was stopped\n",
                         path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The file's identity (volume and index), which every name of it shares; false when it cannot be
// opened at all.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

// Whether another program holds the file open in a way that keeps it from being replaced: moving a
// file over it needs DELETE access, which a handle opened without FILE_SHARE_DELETE excludes.
bool HeldOpenElsewhere(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

constexpr char kHeldOpen[] = "another program has it open; close it there (or choose another name) and run again";

}  // namespace

void InstallInterruptHandlers() {
    // Once: each file dropped on the program runs the command again in the same process.
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
}

int InterruptSignal() { return static_cast<int>(g_signal); }

void StopIfInterrupted(const std::string& file) {
    const int number = InterruptSignal();
    if (number == 0) return;
    const char* cause = number == SIGINT     ? "interrupted"
                        : number == SIGBREAK ? "interrupted (Ctrl-Break)"
                                             : "stopped: the console window closed";
    throw Failure{file, cause, 128 + number};
}

void CheckOutputTarget(const std::string& target, const std::string& input, bool overwrite) {
    const std::wstring path = SystemPath(target);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!input.empty() && SameFile(input, target))
            throw Failure{target, "is the input file; choose another output", 1};
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw Failure{target, "is a folder, not a file", 1};
        if (!overwrite) throw Failure{target, "already exists; use -y to replace it", 1};
        if (attributes & FILE_ATTRIBUTE_READONLY)
            throw Failure{target, "cannot replace it: it is read-only (clear Read-only in its Properties)", 1};
        if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            throw Failure{target,
                          "cannot replace it: Windows does not let a program write over a hidden file "
                          "(clear Hidden in its Properties, or choose another name)",
                          1};
        if (HeldOpenElsewhere(path)) throw Failure{target, std::string("cannot replace it: ") + kHeldOpen, 1};
    }
    const std::string folder = Folder(target);
    const DWORD folder_attributes = GetFileAttributesW(SystemPath(folder).c_str());
    if (folder_attributes == INVALID_FILE_ATTRIBUTES) throw Failure{target, "folder " + folder + " does not exist", 1};
    if (!(folder_attributes & FILE_ATTRIBUTE_DIRECTORY)) throw Failure{target, folder + " is not a folder", 1};
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::wstring wa = SystemPath(a), wb = SystemPath(b);
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    const bool a_exists = FileIdentity(wa, &ia), b_exists = FileIdentity(wb, &ib);
    if (a_exists && b_exists)
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
               ia.nFileIndexLow == ib.nFileIndexLow;
    if (a_exists != b_exists) return false;
    // Neither exists yet: the same name in the same folder, however the folder is reached (a link,
    // a junction, another drive letter for it). Names on Windows' file systems match regardless of case.
    const auto same_text = [](const std::wstring& x, const std::wstring& y) {
        return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()),
                                    TRUE) == CSTR_EQUAL;
    };
    const size_t sa = wa.find_last_of(L'\\'), sb = wb.find_last_of(L'\\');
    if (sa == std::wstring::npos || sb == std::wstring::npos) return same_text(wa, wb);
    if (!same_text(wa.substr(sa + 1), wb.substr(sb + 1))) return false;
    BY_HANDLE_FILE_INFORMATION fa{}, fb{};
    // A drive's root keeps its backslash: "C:" alone is the current folder on C:.
    const auto folder_of = [](const std::wstring& path, size_t separator) {
        std::wstring folder = path.substr(0, separator);
        if (!folder.empty() && folder.back() == L':') folder += L'\\';
        return folder;
    };
    const std::wstring folder_a = folder_of(wa, sa), folder_b = folder_of(wb, sb);
    if (FileIdentity(folder_a, &fa) && FileIdentity(folder_b, &fb))
        return fa.dwVolumeSerialNumber == fb.dwVolumeSerialNumber && fa.nFileIndexHigh == fb.nFileIndexHigh &&
               fa.nFileIndexLow == fb.nFileIndexLow;
    return same_text(wa, wb);
}

PendingOutput::PendingOutput(const std::string& target) : target_(target) {
    const size_t name_start = NameStart(target);
    std::wstring base = WideText(target.substr(name_start));
    const std::string ext = Extension(target.substr(name_start));
    RemoveStaleTempFiles(target.substr(0, name_start));
    const std::wstring head = WideText(kTempMarker + HostName() + "-" + std::to_string(GetCurrentProcessId()) + "-");
    const std::wstring tail = WideText(ext);
    // NTFS and exFAT take names of 255 UTF-16 units: a long name keeps as much of its start as fits.
    constexpr size_t kNameLimit = 255;
    const size_t room = kNameLimit - 1 - head.size() - 6 - tail.size();
    if (base.size() > room) {
        base.resize(room);
        // Not ending inside a surrogate pair.
        if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF) base.pop_back();
    }
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart) ^ GetCurrentProcessId();
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring letters;
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            letters += static_cast<wchar_t>(kLetters[(seed >> 33) % (sizeof kLetters - 1)]);
        }
        const std::string name = target.substr(0, name_start) + "." + Utf8Text(base + head + letters + tail);
        // CREATE_NEW: never a file that is there already, whoever made it.
        const HANDLE file = CreateFileW(SystemPath(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            temp_ = name;
            Remember(SystemPath(temp_), true);
            return;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    throw Failure{target, "cannot create a file in its folder: " + ErrorText(error), 1};
}

PendingOutput::~PendingOutput() {
    const std::wstring path = SystemPath(temp_);
    if (!committed_) DeleteFileW(path.c_str());
    Remember(path, false);
}

void PendingOutput::Commit() {
    StopIfInterrupted(target_);
    const std::wstring from = SystemPath(temp_), to = SystemPath(target_);
    DWORD error = 0;
    // A virus scanner or the search indexer may hold either file for a moment after it was written:
    // such a hold is waited out for a few seconds before the move is given up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            committed_ = true;
            return;
        }
        error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) break;
        Sleep(150);
    }
    const bool held = error == ERROR_SHARING_VIOLATION || HeldOpenElsewhere(to);
    throw Failure{target_,
                  "cannot move the finished file into place: " + (held ? std::string(kHeldOpen) : ErrorText(error)), 1};
}
