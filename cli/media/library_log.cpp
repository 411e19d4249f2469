#include "cli/media/library_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "cli/media/ffmpeg.h"

namespace {

std::mutex log_lock;
// Whether the next text starts a line: a library may log a line in pieces.
bool at_line_start = true;
// av_log_format_line's state: whether the next piece gets the "[context @ address]" prefix.
int library_prefix = 1;

void Log(void* context, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) return;
    char line[1024];
    const std::lock_guard<std::mutex> hold(log_lock);
    av_log_format_line2(context, level, format, args, line, sizeof line, &library_prefix);
    for (const char* c = line; *c; ++c) {
        if (at_line_start) std::fputs("orvane: ", stderr);
        std::fputc(*c, stderr);
        at_line_start = *c == '\n';
    }
}

}  // namespace

void PrefixLibraryLog() { av_log_set_callback(Log); }
