// The entry point on Linux and other POSIX systems, where arguments are bytes, UTF-8 by convention.
#include <malloc.h>

#include <string>
#include <vector>

#include "cli/command_line.h"

int main(int argc, char** argv) {
    // FilterProc allocates its work maps afresh for every frame, and FFmpeg a buffer for every
    // output frame: keep such blocks on the heap for reuse instead of mapping and faulting in
    // fresh pages each time.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
