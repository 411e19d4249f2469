// Output that appears only when complete: written to a temporary file beside the target and
// renamed into place on success; removed on failure and on SIGINT, SIGTERM, SIGHUP and SIGPIPE.
// The temporary file's name carries the host and process that write it, so that one left by a
// process that was killed outright (SIGKILL, out of memory) is recognised and removed by the
// next run into the same folder.
#pragma once

#include <string>

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGPIPE that only raise a flag; the work
// loops poll it.
void InstallInterruptHandlers();
// The signal that asked us to stop, or 0.
int InterruptSignal();
// Throws a Failure naming `file` when a signal asked us to stop.
void StopIfInterrupted(const std::string& file);

// Refuses a target that is the input itself, an existing file without overwrite or that this user
// may not replace (read-only, or another user's in a sticky folder), a folder, or a target in a
// folder that does not exist. Throws Failure.
void CheckOutputTarget(const std::string& target, const std::string& input, bool overwrite);

// Whether two paths name the same file: the same device and inode when both exist, otherwise
// the same absolute path once the folder's links and dots are resolved.
bool SameFile(const std::string& a, const std::string& b);

// The temporary name's parts, for a name PendingOutput made ("." base ".orvane-" host "-" pid
// "-" six letters or digits, then the target's extension); false for any other name.
struct TempNameParts {
    std::string host;
    long pid = 0;
};
bool ParseTempName(const std::string& name, TempNameParts* parts);
// What comes between the target's name and the host in a temporary name.
inline constexpr char kTempMarker[] = ".orvane-";

class PendingOutput {
public:
    // Removes what dead runs on this host left in the target's folder, then creates the
    // temporary file beside `target`; throws Failure when the folder is not writable.
    explicit PendingOutput(const std::string& target);
    ~PendingOutput();
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    const std::string& temp_path() const { return temp_; }
    const std::string& target() const { return target_; }
    // Renames the temporary file to the target; throws Failure.
    void Commit();

private:
    std::string target_;
    std::string temp_;
    bool committed_ = false;
};
