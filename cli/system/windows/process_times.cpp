/*
 * Takes the process's user and kernel times from GetProcessTimes and gives them in seconds, both 0
 * if the call fails.
 */
#include <windows.h>

#include "cli/system/process_times.h"

namespace {

// A FILETIME duration counts 100-nanosecond ticks.
double Seconds(const FILETIME& t) {
    // 20000000 ticks give 2.0 seconds.
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

}  // namespace

ProcessTimes ProcessTimesSoFar() {
    // The call requires all four.
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
    return {Seconds(user), Seconds(kernel)};
}
