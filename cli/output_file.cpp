/*
 * Builds output under a hidden temporary name and moves it onto the target in Commit, so a run
 * that fails or is stopped leaves the old target as it was. A first signal just sets g_signal;
 * StopIfInterrupted turns that into a Failure, and the unwinding runs ~PendingOutput, which
 * deletes the temporary file. The constructor also enters the name in g_live, where the handler
 * finds it when a second signal comes. CheckOutputTarget is a separate check to make before any
 * work starts.
 */
#include "cli/output_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/failure.h"

namespace {

// 0 means no signal yet; volatile because the handler may change it between any two reads.
volatile sig_atomic_t g_signal = 0;

// Temporary files alive right now, in plain arrays so that a second signal, which ends the
// process at once, can still remove them (unlink is safe inside a handler).
constexpr int kMaxLive = 4;
// A slot whose first byte is 0 is free.
char g_live[kMaxLive][4096];

// The default action is restored before raising again, so the process ends by the signal itself
// and its parent can see that.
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
        // Strictly less leaves room for the closing zero: at most 4095 characters.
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

// "clip.tar.gz" gives ".gz"; ".hidden" gives nothing, as its dot starts the name.
std::string Extension(const std::string& base) {
    const size_t dot = base.rfind('.');
    return (dot == std::string::npos || dot == 0) ? std::string() : base.substr(dot);
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal() { return g_signal; }

void StopIfInterrupted(const std::string& file) {
    // The shell's convention for exit codes: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    if (g_signal != 0) throw Failure{file, g_signal == SIGINT ? "interrupted" : "terminated", 128 + g_signal};
}

void CheckOutputTarget(const std::string& target, const std::string& input, bool overwrite) {
    struct stat out_stat {};
    if (::stat(target.c_str(), &out_stat) == 0) {
        struct stat in_stat {};
        // Device and inode also match through links and other spellings; tested before
        // `overwrite`, so -y cannot replace the input.
        if (!input.empty() && ::stat(input.c_str(), &in_stat) == 0 && in_stat.st_dev == out_stat.st_dev &&
            in_stat.st_ino == out_stat.st_ino)
            throw Failure{target, "is the input file; choose another output", 1};
        if (S_ISDIR(out_stat.st_mode)) throw Failure{target, "is a folder, not a file", 1};
        if (!overwrite) throw Failure{target, "already exists; use -y to replace it", 1};
    }
    const std::string folder = Folder(target);
    struct stat dir_stat {};
    if (::stat(folder.c_str(), &dir_stat) != 0) throw Failure{target, "folder " + folder + " does not exist", 1};
    if (!S_ISDIR(dir_stat.st_mode)) throw Failure{target, folder + " is not a folder", 1};
    if (::access(folder.c_str(), W_OK) != 0)
        throw Failure{target, "cannot write to folder " + folder + ": " + std::strerror(errno), 1};
}

PendingOutput::PendingOutput(const std::string& target) : target_(target) {
    // Hidden, beside the target, keeping its extension so tools that look at names still see it.
    const std::string base = BaseName(target);
    const std::string ext = Extension(base);
    // "out/clip.mp4" gives "out/.clip.mp4.orvane-XXXXXX.mp4"; mkstemps fills in the X's inside the
    // buffer.
    std::string pattern = Folder(target) + "/." + base + ".orvane-XXXXXX" + ext;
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
    // Forgotten after the unlink, so a second signal in between still finds the name.
    Remember(temp_, false);
}

void PendingOutput::Commit() {
    StopIfInterrupted(target_);
    // Both names share a folder, so rename replaces the target in one step.
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw Failure{target_, std::string("cannot move the finished file into place: ") + std::strerror(errno), 1};
    committed_ = true;
}
