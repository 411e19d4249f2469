// What the output keeps of the input and how it codes it, spelled as ffmpeg spells it: the span of
// time (-ss, -t, -to), the streams (-map, -an, -sn, -dn), the encoders (-c:v, -c:a, -c:s) and
// their quality (-crf, -qp, -preset, -pix_fmt), the container (-f), damaged input
// (--ignore-errors) and FFmpeg's messages (-loglevel).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One -map: [-]0[:v|a|s|d|t][:N], or [-]0:N for the file's Nth stream.
struct StreamMap {
    bool exclude = false;  // -map -0:s leaves out what it names
    char type = 0;         // 0 for any stream, else v, a, s, d or t
    int index = -1;        // -1 for every stream of the type; else the Nth of the type (or of the file)
};

struct OutputChoice {
    // Times in microseconds from the start of the input, as ffmpeg counts them.
    std::optional<int64_t> start;     // -ss
    std::optional<int64_t> duration;  // -t
    std::optional<int64_t> end;       // -to
    std::vector<StreamMap> maps;
    bool no_audio = false, no_subtitles = false, no_data = false;
    std::string video_codec;     // empty: libx264 (libx264rgb for RGB), libvpx-vp9 for .webm
    std::string audio_codec;     // empty: copy (converted to the container's own codec where it cannot hold it)
    std::string subtitle_codec;  // empty: copy (text converted likewise)
    bool crf_given = false;
    std::optional<int> qp;
    std::string pixel_format;  // -pix_fmt; empty: the input's own where the encoder takes it
    std::string container;     // -f; empty: from the output's extension
    bool never_overwrite = false;
    std::optional<int> log_level;  // -loglevel, as av_log_set_level takes it
    bool ignore_errors = false;    // conceal damaged frames instead of stopping
    bool trimmed() const { return start.has_value() || duration.has_value() || end.has_value(); }
    // The end of the kept span in microseconds, if there is one.
    std::optional<int64_t> span_end() const {
        if (end) return end;
        if (duration) return start.value_or(0) + *duration;
        return std::nullopt;
    }
};
