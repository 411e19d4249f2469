// FFmpeg's libraries log through av_log, whose own callback writes their lines to stderr as they
// are ("[libx264 @ 0x...] ..."); with this one each line starts "orvane: " as the command's own do.
#pragma once

// Routes av_log's lines (those av_log_get_level lets through) to stderr, each starting "orvane: ".
void PrefixLibraryLog();
