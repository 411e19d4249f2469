// Output that appears only when complete: written to a temporary file beside the target and
// renamed into place on success; removed on failure, on Ctrl-C and on SIGTERM.
#pragma once

#include <string>

// Installs handlers for SIGINT and SIGTERM that only raise a flag; the work loops poll it.
void InstallInterruptHandlers();
// The signal that asked us to stop, or 0.
int InterruptSignal();
// Throws a Failure naming `file` when a signal asked us to stop.
void StopIfInterrupted(const std::string& file);

// Refuses a target that is the input itself, an existing file without overwrite, a folder, or a
// target in a folder that does not exist. Throws Failure.
void CheckOutputTarget(const std::string& target, const std::string& input, bool overwrite);

class PendingOutput {
public:
    // Creates the temporary file beside `target`; throws Failure when the folder is not writable.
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
