/*
 * Turns the text of command-line options into fields of o.choice, asking the FFmpeg libraries
 * which encoders, pixel formats and containers exist. A setter sees one option at a time and
 * throws UsageError when its value is bad by itself. Conflicts between options are left to
 * CheckOutputChoice, which has to run after the last setter because options may come in either
 * order. Times are kept in microseconds, and names are stored as text once they have been looked
 * up.
 */
#include "cli/output_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <span>

#include "cli/media/ffmpeg.h"
#include "cli/option_values.h"

extern "C" {
#include <libavutil/parseutils.h>
}

namespace {

// A time as ffmpeg reads one: [-][HH:]MM:SS[.m...] or S[.m...] with an optional s, ms or us.
int64_t ParseDuration(const std::string& flag, const std::string& text) {
    // Microseconds: "12.5" gives 12500000 and "00:01:30" gives 90000000. The last argument, 1,
    // makes av_parse_time read a duration rather than a date.
    int64_t us = 0;
    if (text.empty() || av_parse_time(&us, text.c_str(), 1) < 0)
        throw UsageError{flag + ": '" + text + "' is not a time (seconds such as 12.5, or [HH:]MM:SS[.xxx])"};
    // av_parse_time accepts a leading minus, so negative times need a refusal of their own.
    if (us < 0) throw UsageError{flag + ": " + text + " is before the start; give 0 or more"};
    return us;
}

// The encoders worth naming in a message, those this FFmpeg has.
std::string EncoderNames(AVMediaType type) {
    static const char* const kVideo[] = {"libx264",    "libx264rgb", "libx265", "libvpx-vp9",
                                         "libaom-av1", "libsvtav1",  "ffv1",    "utvideo"};
    static const char* const kAudio[] = {"aac",        "libopus",   "flac", "pcm_s16le",
                                         "libmp3lame", "libvorbis", "ac3",  "alac"};
    static const char* const kSubtitle[] = {"mov_text", "srt", "ass", "webvtt"};
    // Types other than video and audio get the subtitle list. The span lets arrays of different
    // lengths share one variable.
    std::span<const char* const> names = type == AVMEDIA_TYPE_VIDEO   ? std::span<const char* const>(kVideo)
                                         : type == AVMEDIA_TYPE_AUDIO ? std::span<const char* const>(kAudio)
                                                                      : std::span<const char* const>(kSubtitle);
    std::string list;
    // Names this build lacks are skipped, so the message suggests nothing that would be refused in
    // turn.
    for (const char* name : names)
        if (avcodec_find_encoder_by_name(name)) {
            if (!list.empty()) list += ", ";
            list += name;
        }
    return list;
}

// An encoder of this type by its name, or copy where copying is allowed.
std::string EncoderName(const std::string& flag, const std::string& value, AVMediaType type, bool copy_allowed) {
    // Handled before the lookup, since copy means no encoder at all.
    if (value == "copy") {
        if (copy_allowed) return value;
        throw UsageError{flag + ": the video is masked, so it is always encoded; name an encoder (" +
                         EncoderNames(type) + ")"};
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(value.c_str());
    // The type matters too: "aac" given to -c:v is found, but as an audio encoder, and gets the
    // same refusal as an unknown name.
    if (!codec || codec->type != type)
        throw UsageError{flag + ": no " + av_get_media_type_string(type) + " encoder '" + value +
                         "' in this FFmpeg; use " + (copy_allowed ? "copy or " : "") + EncoderNames(type)};
    return value;
}

}  // namespace

void SetStartTime(Options& o, const std::string& v) { o.choice.start = ParseDuration("-ss", v); }

void SetDuration(Options& o, const std::string& v) {
    o.choice.duration = ParseDuration("-t", v);
    // A start of 0 is fine, but a duration of 0 would leave nothing to write.
    if (*o.choice.duration == 0) throw UsageError{"-t: the duration must be more than 0"};
}

// Not compared with the start here, because -ss may still follow on the command line.
void SetEndTime(Options& o, const std::string& v) { o.choice.end = ParseDuration("-to", v); }

// Reads [-]0[:type][:index] from the front, erasing from `rest` what has been understood. "-0:a:1"
// gives exclude, type 'a' and index 1; "0:3" gives index 3 with no type; "0" leaves type and index
// at their defaults.
StreamMap ParseStreamMap(const std::string& text) {
    StreamMap m;
    std::string rest = text;
    const std::string refusal = "-map: '" + text +
                                "' is not a stream of the input; use 0, 0:v, 0:a, 0:s, 0:d, 0:t, 0:a:1 (the "
                                "second audio stream), 0:3 (the file's fourth), or -0:s to leave out";
    if (!rest.empty() && rest[0] == '-') {
        m.exclude = true;
        rest.erase(0, 1);
    }
    // Another leading digit, as in "1:a", names a second input and gets a message saying so
    // instead of the general refusal.
    if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9')
        throw UsageError{"-map: '" + text + "': orvane reads one input, numbered 0"};
    if (rest.empty() || rest[0] != '0') throw UsageError{refusal};
    // After the 0 only a colon may follow: "01" is taken for another input number, "0x" for a
    // spelling error.
    if (rest.size() > 1 && rest[1] != ':') {
        if (std::isdigit(static_cast<unsigned char>(rest[1])))
            throw UsageError{"-map: '" + text + "': orvane reads one input, numbered 0"};
        throw UsageError{refusal};
    }
    rest.erase(0, rest.size() > 1 ? 2 : 1);
    if (rest.empty()) return m;
    // Digits alone pass, so signs and spaces are refused; six of them at most keep the value
    // within 999999, which atoi can hold in an int.
    auto whole = [&](const std::string& digits) {
        if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError{refusal};
        return std::atoi(digits.c_str());
    };
    const char first = rest[0];
    // The letter counts only when it stands alone or before a colon; "0:video" falls through to
    // whole() and is refused there.
    if (std::string("vasdt").find(first) != std::string::npos && (rest.size() == 1 || rest[1] == ':')) {
        m.type = first;
        // Skips the letter and its colon: "a:1" leaves "1", while "a:" leaves an empty string,
        // which whole() refuses.
        if (rest.size() > 1) m.index = whole(rest.substr(2));
        return m;
    }
    m.index = whole(rest);
    return m;
}

// Maps add up in the order given, where the other setters here replace the earlier value.
void AddStreamMap(Options& o, const std::string& v) { o.choice.maps.push_back(ParseStreamMap(v)); }

void SetVideoCodec(Options& o, const std::string& v) {
    o.choice.video_codec = EncoderName("-c:v", v, AVMEDIA_TYPE_VIDEO, false);
}

void SetAudioCodec(Options& o, const std::string& v) {
    o.choice.audio_codec = EncoderName("-c:a", v, AVMEDIA_TYPE_AUDIO, true);
}

void SetSubtitleCodec(Options& o, const std::string& v) {
    o.choice.subtitle_codec = EncoderName("-c:s", v, AVMEDIA_TYPE_SUBTITLE, true);
}

void SetQp(Options& o, const std::string& v) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old error would otherwise refuse
    // a good number.
    errno = 0;
    const long qp = std::strtol(v.c_str(), &end, 10);
    // The empty test is needed because strtol reads "" as 0 with `end` at the closing zero, which
    // would pass as lossless.
    if (v.empty() || *end != '\0' || errno != 0 || qp < 0 || qp > 63)
        throw UsageError{"-qp: '" + v + "' is out of range; -qp takes 0 to 63 (0 is lossless)"};
    o.choice.qp = static_cast<int>(qp);
}

void SetPixelFormat(Options& o, const std::string& v) {
    // The lookup is just a check; the name is what gets stored.
    if (av_get_pix_fmt(v.c_str()) == AV_PIX_FMT_NONE)
        throw UsageError{"-pix_fmt: unknown pixel format '" + v + "' (such as yuv420p, yuv444p, yuv420p10le, gbrp)"};
    o.choice.pixel_format = v;
}

void SetContainer(Options& o, const std::string& v) {
    // With no file name or MIME type passed, the short name alone decides the match.
    if (!av_guess_format(v.c_str(), nullptr, nullptr))
        throw UsageError{"-f: unknown container '" + v + "' (such as mp4, matroska, mov, webm, mpegts, nut)"};
    o.choice.container = v;
}

void SetLogLevel(Options& o, const std::string& v) {
    static const struct {
        const char* name;
        int level;
    } kLevels[] = {{"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
                   {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                   {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},     {"trace", AV_LOG_TRACE}};
    // Names are tried first, then plain numbers.
    for (const auto& l : kLevels)
        if (v == l.name) {
            o.choice.log_level = l.level;
            // Levels below info, such as warning, also silence the program's own messages. The
            // flag is set here but not cleared, so a quiet already asked for stays.
            if (l.level < AV_LOG_INFO) o.quiet = true;
            return;
        }
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    // Numbers between the named levels are accepted too: 30 lies below info (32) and so also sets
    // quiet.
    if (!v.empty() && *end == '\0' && n >= AV_LOG_QUIET && n <= AV_LOG_TRACE) {
        o.choice.log_level = static_cast<int>(n);
        if (n < AV_LOG_INFO) o.quiet = true;
        return;
    }
    throw UsageError{"-loglevel: unknown level '" + v +
                     "'; use quiet, panic, fatal, error, warning, info, verbose, debug or trace"};
}

void CheckOutputChoice(const Options& o) {
    const OutputChoice& c = o.choice;
    if (c.never_overwrite && o.overwrite) throw UsageError{"-y and -n both given; choose one"};
    if (c.crf_given && c.qp) throw UsageError{"-crf and -qp both given; choose one"};
    if (c.duration && c.end) throw UsageError{"-t and -to both give the end; choose one"};
    // Without -ss the start counts as 0, so "-to 0" is refused, as is "-ss 10 -to 10". The end is
    // a position in the input, not a length.
    if (c.end && *c.end <= c.start.value_or(0)) throw UsageError{"-to: the end must come after the start (-ss)"};
    if (o.output == "-" && c.container.empty())
        throw UsageError{"-o -: name the container of standard output with -f (such as -f matroska or -f mp4)"};
    // Gathers the options that have no effect unless an output is written; the mask command
    // refuses them without -o rather than ignoring them.
    const bool output_only = c.trimmed() || !c.maps.empty() || c.no_audio || c.no_subtitles || c.no_data ||
                             !c.video_codec.empty() || !c.audio_codec.empty() || !c.subtitle_codec.empty() || c.qp ||
                             !c.pixel_format.empty() || !c.container.empty() || c.ignore_errors;
    if (output_only && o.output.empty() && o.command == Command::Mask)
        throw UsageError{
            "-ss, -t, -to, -map, -an, -sn, -dn, -c, -qp, -pix_fmt, -f and --ignore-errors shape the output of -o"};
}
