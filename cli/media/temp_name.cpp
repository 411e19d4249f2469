// The temporary file's name, read back the same way on every system.
#include <cctype>
#include <string>

#include "cli/media/output_file.h"

// Splits a name such as ".a.mp4.orvane-my-host-123-Ab12Cd.mp4" into host "my-host" and pid 123.
// `parts` is untouched on refusal, except that a pid of 0 is stored before being refused.
bool ParseTempName(const std::string& name, TempNameParts* parts) {
    if (name.empty() || name[0] != '.') return false;
    // The last marker counts, since the target's own name may contain one.
    const size_t marker = name.rfind(kTempMarker);
    if (marker == std::string::npos || marker == 0) return false;
    // host-pid-XXXXXX.ext, read from the right: the host may hold dashes and dots.
    const std::string rest = name.substr(marker + sizeof kTempMarker - 1);
    const size_t last_dash = rest.rfind('-');
    if (last_dash == std::string::npos || last_dash == 0) return false;
    const std::string tail = rest.substr(last_dash + 1);
    if (tail.size() < 6) return false;
    for (size_t i = 0; i < 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(tail[i]))) return false;
    if (tail.size() > 6 && tail[6] != '.') return false;
    const size_t pid_dash = rest.rfind('-', last_dash - 1);
    if (pid_dash == std::string::npos || pid_dash == 0 || pid_dash + 1 == last_dash) return false;
    const std::string pid = rest.substr(pid_dash + 1, last_dash - pid_dash - 1);
    // Nine digits fit even a 32-bit long, so std::stol below cannot overflow and throw.
    if (pid.size() > 9) return false;
    for (char c : pid)
        if (c < '0' || c > '9') return false;
    parts->host = rest.substr(0, pid_dash);
    parts->pid = std::stol(pid);
    // Zero must not pass as a process: kill() takes it as the caller's whole process group.
    return parts->pid > 0;
}
