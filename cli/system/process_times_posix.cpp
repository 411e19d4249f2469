/*
 * Reads getrusage for the whole process, all its threads included, and joins seconds and
 * microseconds into one number.
 */
#include <sys/resource.h>

#include "cli/system/process_times.h"

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

ProcessTimes ProcessTimesSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}
