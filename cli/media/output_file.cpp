#include "cli/media/output_file.h"

#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/media/failure.h"

namespace {

volatile sig_atomic_t g_signal = 0;

// Temporary files alive right now, in plain arrays so that a second signal, which ends the
// process at once, can still remove them (unlink is safe inside a handler).
constexpr int kMaxLive = 4;
char g_live[kMaxLive][4096];

void OnSignal(int signal_number) {
    if (g_signal != 0) {
        for (auto& path : g_live)
            if (path[0] != '\0') ::unlink(path);
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
        return;
    }
    g_signal = signal_number;
}

void Remember(const std::string& path, bool alive) {
    for (auto& slot : g_live) {
        if (alive && slot[0] == '\0' && path.size() < sizeof slot) {
            std::memcpy(slot, path.c_str(), path.size() + 1);
            return;
        }
        if (!alive && path == slot) {
            slot[0] = '\0';
            return;
        }
    }
}

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Extension(const std::string& base) {
    const size_t dot = base.rfind('.');
    return (dot == std::string::npos || dot == 0) ? std::string() : base.substr(dot);
}

std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    std::string host = name;
    for (char& c : host)
        if (c == '/') c = '_';
    return host;
}

// The absolute form of a path whose last part may not exist yet.
std::string NormalisedPath(const std::string& path) {
    char resolved[PATH_MAX];
    const std::string folder = Folder(path);
    const std::string base = BaseName(path);
    if (::realpath(folder.c_str(), resolved) == nullptr) return path;
    if (base == "." || base == "..") {
        if (::realpath(path.c_str(), resolved) == nullptr) return path;
        return resolved;
    }
    return std::string(resolved) + "/" + base;
}

// Partial files of runs on this host whose process no longer exists: removed, each named on
// stderr.
void RemoveStaleTempFiles(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string host = HostName();
    while (const dirent* entry = ::readdir(dir)) {
        TempNameParts parts;
        if (!ParseTempName(entry->d_name, &parts) || parts.host != host) continue;
        if (parts.pid == ::getpid() || ::kill(static_cast<pid_t>(parts.pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0)
            std::fprintf(stderr, "orvane: removed %s, a partial file left by an earlier run that was stopped\n",
                         path.c_str());
    }
    ::closedir(dir);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGPIPE, &action, nullptr);
}

int InterruptSignal() { return g_signal; }

void StopIfInterrupted(const std::string& file) {
    if (g_signal == 0) return;
    const char* cause = g_signal == SIGINT    ? "interrupted"
                        : g_signal == SIGHUP  ? "stopped: the terminal closed"
                        : g_signal == SIGPIPE ? "stopped: a pipe it writes to closed"
                                              : "terminated";
    throw Failure{file, cause, 128 + g_signal};
}

void CheckOutputTarget(const std::string& target, const std::string& input, bool overwrite) {
    struct stat out_stat {};
    if (::stat(target.c_str(), &out_stat) == 0) {
        struct stat in_stat {};
        if (!input.empty() && ::stat(input.c_str(), &in_stat) == 0 && in_stat.st_dev == out_stat.st_dev &&
            in_stat.st_ino == out_stat.st_ino)
            throw Failure{target, "is the input file; choose another output", 1};
        if (S_ISDIR(out_stat.st_mode)) throw Failure{target, "is a folder, not a file", 1};
        if (!overwrite) throw Failure{target, "already exists; use -y to replace it", 1};
        // Replaced only where writing into it would be allowed, as ffmpeg -y opens it.
        if (::access(target.c_str(), W_OK) != 0)
            throw Failure{target, std::string("cannot replace it: ") + std::strerror(errno), 1};
    }
    const std::string folder = Folder(target);
    struct stat dir_stat {};
    if (::stat(folder.c_str(), &dir_stat) != 0) throw Failure{target, "folder " + folder + " does not exist", 1};
    if (!S_ISDIR(dir_stat.st_mode)) throw Failure{target, folder + " is not a folder", 1};
    if (::access(folder.c_str(), W_OK) != 0)
        throw Failure{target, "cannot write to folder " + folder + ": " + std::strerror(errno), 1};
    // In a sticky folder (such as /tmp) only the file's or the folder's owner may replace it.
    const uid_t me = ::geteuid();
    if (::stat(target.c_str(), &out_stat) == 0 && (dir_stat.st_mode & S_ISVTX) && me != 0 && out_stat.st_uid != me &&
        dir_stat.st_uid != me)
        throw Failure{target, std::string("cannot replace it: ") + std::strerror(EPERM), 1};
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0, b_exists = ::stat(b.c_str(), &sb) == 0;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (a_exists != b_exists) return false;
    return NormalisedPath(a) == NormalisedPath(b);
}

PendingOutput::PendingOutput(const std::string& target) : target_(target) {
    // Hidden, beside the target, keeping its extension so tools that look at names still see it.
    std::string base = BaseName(target);
    const std::string ext = Extension(base);
    RemoveStaleTempFiles(Folder(target));
    const std::string tail = kTempMarker + HostName() + "-" + std::to_string(::getpid()) + "-XXXXXX" + ext;
    // A long name keeps as much of its start as the folder's name limit leaves room for.
    const long name_max = ::pathconf(Folder(target).c_str(), _PC_NAME_MAX);
    const size_t limit = name_max > 0 ? static_cast<size_t>(name_max) : 255;
    if (1 + base.size() + tail.size() > limit) {
        if (limit < 2 + tail.size())
            throw Failure{target, "the folder's name limit leaves no room for the temporary file", 1};
        base.resize(limit - 1 - tail.size());
        // Not ending inside a UTF-8 character.
        while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
        if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0xC0) base.pop_back();
    }
    std::string pattern = Folder(target) + "/." + base + tail;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), static_cast<int>(ext.size()));
    if (fd < 0) throw Failure{target, std::string("cannot create a file in its folder: ") + std::strerror(errno), 1};
    // mkstemps makes the file private; give it the mode a plain new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temp_ = name.data();
    Remember(temp_, true);
}

PendingOutput::~PendingOutput() {
    if (!committed_) ::unlink(temp_.c_str());
    Remember(temp_, false);
}

void PendingOutput::Commit() {
    StopIfInterrupted(target_);
    // A replaced file keeps its permissions, as when ffmpeg writes into it.
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::chmod(temp_.c_str(), old.st_mode & 07777);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw Failure{target_, std::string("cannot move the finished file into place: ") + std::strerror(errno), 1};
    committed_ = true;
}
