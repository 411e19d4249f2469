/*
 * Turns the command line into Options and writes the help text, both from one table, kOptions.
 * ParseArguments starts from the defaults, looks each flag up with FindOption and runs the row's
 * apply function, which checks the value and stores it. Options take effect in the order given, so
 * a later one overrides an earlier one. Rules that involve several options are checked after the
 * loop, once the whole line has been read. ListSection and HelpText print the same rows, and
 * mistakes leave as UsageError.
 */
#include "cli/options.h"
#include "cli/output_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "cli/host_labels.h"
#include "cli/media/presets.h"
#include "names/band_workers.h"

namespace {

// An option of the command line, on one line of the table below, as --help lists it: spellings,
// argument (none for a switch), help (a '\n' goes on in the help column; {range} and {default}
// stand for the values beside them), the help section, the setting it sets (whose label, range
// and default come from the host's descriptor), the whole numbers it takes and its default, and
// what it does with its value.
enum class Section { Hidden, Output, Streams, Check, Settings };

// The rows of kOptions are filled by position, so the order of these members is the order of the
// table's columns. A member added in the middle shifts the values of every row.
struct OptionSpec {
    const char* short_name;  // nullptr when there is none
    const char* name;
    const char* argument;  // nullptr for a switch
    const char* help;      // nullptr: listed on the line of the option before it
    Section section;
    // Also the index into Options::settings that SetSetting writes, so a row using SetSetting
    // needs a real setting here.
    int setting;                // a Setting, or kNoSetting
    // WholeInRange reads these, so a row left at 0, 0 must not use it: only 0 would pass. Rows for
    // settings stay at 0, 0 because their range comes from DescribeSetting.
    int64_t minimum, maximum;   // for a whole number, else 0, 0
    // Text for the help only. The value in force without the option is the initial one in Options,
    // so the two have to be changed together.
    const char* default_value;  // for {default}, else nullptr
    // Gets its own row as `spec`, so one function can serve several options and read the name and
    // range from it. For a switch, `value` is empty.
    void (*apply)(Options& o, const OptionSpec& spec, const std::string& value);
};

// The largest value ParseWhole can return, so a row with this maximum is in effect checked only
// against its minimum.
constexpr int64_t kNoLimit = INT64_MAX;
// Negative because settings are numbered from 0, so 0 would be taken for the first one.
constexpr int kNoSetting = -1;

// The option of each setting, in the host's order.
const OptionSpec& SettingOption(int setting);

// The place in this list gives the value: blur is 1 and magenta 5. SettingValue's loop and its
// error message count on five names in this order.
constexpr const char* kFillNames[] = {"blur", "darkblue", "black", "white", "magenta"};

// The closing part of SettingValue's error messages: the option, the host's label and the accepted
// range. A position shows the wider limit accepted here first and the host's trackbar limit after
// it. The row must have a setting.
std::string Describe(const OptionSpec& f) {
    const SettingInfo info = DescribeSetting(f.setting);
    std::ostringstream s;
    s << f.name << " (" << info.label << ") takes " << info.minimum << " to ";
    if (IsPosition(f.setting)) s << kLargestPosition << " (0 to " << info.maximum << " on the host's trackbar)";
    else s << info.maximum;
    return s.str();
}

// Reads the whole text as a decimal number or gives nothing: "12a", "12.5" and the empty text are
// refused, "-3" and "+5" are read, and "010" is 10. Range is left to the callers.
std::optional<int64_t> ParseWhole(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // make a good number look bad.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end == text.c_str()) return std::nullopt;
    return v;
}

// Shared by the single options and --settings. `shown_as` is how messages name the value, such as
// "--fill1" or "--settings value 6", so the user can find it in a list.
int32_t SettingValue(const OptionSpec& f, const std::string& text, const std::string& shown_as) {
    std::optional<int64_t> v = ParseWhole(text);
    // The number is tried first, so names are looked up only for a fill that is not a number.
    // "White" is lowered to "white", found at index 3 and becomes 4, the same as typing 4.
    if (!v && (f.setting == Fill1 || f.setting == Fill2)) {
        std::string lower;
        for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (int i = 0; i < 5; ++i)
            if (lower == kFillNames[i]) v = i + 1;
        if (!v)
            throw UsageError{shown_as + ": unknown fill mode '" + text +
                             "'; use blur, darkblue, black, white, magenta or 1-5"};
    }
    // Fills have thrown their own message by now, so this one is for the other settings.
    if (!v) throw UsageError{shown_as + ": '" + text + "' is not a whole number; " + Describe(f)};
    const SettingInfo info = DescribeSetting(f.setting);
    // Positions past the trackbar's end are places in frames larger than the host's.
    const int64_t maximum = IsPosition(f.setting) ? kLargestPosition : info.maximum;
    // Checked while the number still has 64 bits. Narrowed first, 4294967297 would turn into 1
    // before the range was looked at.
    if (*v < info.minimum || *v > maximum)
        throw UsageError{shown_as + ": " + text + " is out of range; " + Describe(f)};
    return static_cast<int32_t>(*v);
}

// Writes the values into `settings` one at a time, so a bad one in the middle leaves those before
// it changed. ParseArguments gives up its Options when the error passes through, so no half-filled
// list gets out.
void ParseSettingList(const std::string& text, SettingArray& settings) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ',')) parts.push_back(part);
    // getline gives no empty piece after a final comma. Adding it makes eight values and a
    // trailing comma count as nine, so the message points at the empty value 9 and not at a wrong
    // count.
    if (!text.empty() && text.back() == ',') parts.push_back("");
    // Checked before the loop, which reads parts[i] for each setting. An empty text gives 0 parts
    // and stops here.
    if (parts.size() != SettingCount)
        throw UsageError{
            "--settings: expected nine comma-separated values in the host's order "
            "(chat x, chat y, name x, name y, type, fill 1, fill 2, luma tolerance, chroma "
            "tolerance), got " +
            std::to_string(parts.size())};
    for (int i = 0; i < SettingCount; ++i) {
        // Spaces around a value are dropped, so "640, 480" works. ParseWhole would refuse a
        // trailing space, and a fill name with a space on either side would match nothing.
        std::string value = parts[i];
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        while (!value.empty() && value.back() == ' ') value.pop_back();
        // The place in the list is the setting's number, and the matching option's row supplies
        // the name and range for messages. The user sees places counted from 1.
        settings[i] = SettingValue(SettingOption(i), value, "--settings value " + std::to_string(i + 1));
    }
}

// A whole number within the option's range, or nothing.
std::optional<int64_t> WholeInRange(const OptionSpec& spec, const std::string& text) {
    // Text that is no number and a number out of range both give nothing, so the callers' messages
    // have to fit either case.
    const std::optional<int64_t> v = ParseWhole(text);
    if (!v || *v < spec.minimum || *v > spec.maximum) return std::nullopt;
    return v;
}

void SetCrf(Options& o, const OptionSpec& spec, const std::string& v) {
    const std::optional<int64_t> crf = WholeInRange(spec, v);
    if (!crf)
        throw UsageError{std::string(spec.name) + ": '" + v + "' is out of range; " + spec.name + " takes " +
                         std::to_string(spec.minimum) + " to " + std::to_string(spec.maximum)};
    o.crf = static_cast<int>(*crf);
    // Lets an explicit --crf 18 be told from the default, which is also 18.
    o.choice.crf_given = true;
}

void SetPreset(Options& o, const OptionSpec&, const std::string& v) {
    o.preset = v;
    // Checked against the same preset list that the help text takes its first and last names from.
    if (!FindPreset(o.preset)) throw UsageError{"--preset: unknown preset '" + o.preset + "'; use " + PresetNames()};
}

void SetAt(Options& o, const OptionSpec&, const std::string& v) {
    char* end = nullptr;
    const double s = std::strtod(v.c_str(), &end);
    // The empty text needs its own test: strtod reads nothing, gives 0 and leaves `end` at the
    // terminator, as if all had been read. strtod also accepts "inf" and "nan", and 1e400
    // overflows to infinity; isfinite refuses these.
    if (v.empty() || *end != '\0' || !std::isfinite(s) || s < 0)
        throw UsageError{"--at: '" + v + "' is not a time in seconds (0 or more)"};
    o.at_seconds = s;
    // --at and --frame choose the same thing in two ways. Each clears the other, so the later one
    // on the line counts and at most one is set.
    o.at_frame.reset();
}

void SetFrame(Options& o, const OptionSpec& spec, const std::string& v) {
    const std::optional<int64_t> n = WholeInRange(spec, v);
    if (!n)
        throw UsageError{"--frame: '" + v + "' is not a frame number (" + std::to_string(spec.minimum) + " or more)"};
    // Clears the time for the same reason that SetAt clears the frame number.
    o.at_frame = *n;
    o.at_seconds.reset();
}

void SetDetect(Options& o, const OptionSpec&, const std::string& v) {
    if (v == "auto") o.detect = DetectMode::Auto;
    else if (v == "exact") o.detect = DetectMode::Exact;
    else if (v == "subsampled") o.detect = DetectMode::Subsampled;
    else if (v == "subsampled-keys") o.detect = DetectMode::SubsampledKeys;
    else throw UsageError{"--detect: unknown detection '" + v + "'; use auto, exact, subsampled or subsampled-keys"};
}

// A count within the option's range: frames, threads. Throws UsageError naming what it counts.
int CountInRange(const OptionSpec& spec, const std::string& v, const char* counted) {
    // `counted` is the noun for the message: -filter_threads 99 gives "'99' is not a number of
    // threads from 0 to 64".
    const std::optional<int64_t> n = WholeInRange(spec, v);
    if (!n)
        throw UsageError{std::string(spec.name) + ": '" + v + "' is not a number of " + counted + " from " +
                         std::to_string(spec.minimum) + " to " + std::to_string(spec.maximum)};
    // The narrowing loses nothing as long as the rows using this function have maxima that fit an
    // int; the largest now is kLongestSample, 108000.
    return static_cast<int>(*n);
}

void SetTemporal(Options& o, const OptionSpec& spec, const std::string& v) {
    o.temporal = CountInRange(spec, v, "frames");
}

void SetFilterThreads(Options& o, const OptionSpec& spec, const std::string& v) {
    o.filter_threads = CountInRange(spec, v, "threads");
}

void SetEvery(Options& o, const OptionSpec& spec, const std::string& v) {
    const std::optional<int64_t> n = WholeInRange(spec, v);
    if (!n)
        throw UsageError{"--every: '" + v + "' is not a whole number of frames (" + std::to_string(spec.minimum) +
                         " or more)"};
    o.every = *n;
}

void SetLayoutFrom(Options& o, const OptionSpec&, const std::string& v) {
    o.layout_from = ParseFrameSize(v);
    if (!o.layout_from)
        throw UsageError{"--layout-from: '" + v + "' is not a frame size WIDTHxHEIGHT such as 1280x720"};
}

void SetPreviewScale(Options& o, const OptionSpec&, const std::string& v) {
    char* end = nullptr;
    const double s = std::strtod(v.c_str(), &end);
    // The limits stand here because a row's minimum and maximum are whole numbers and cannot hold
    // 0.05. As in SetAt, the empty text has to be caught apart from strtod.
    if (v.empty() || *end != '\0' || !std::isfinite(s) || s < 0.05 || s > 1)
        throw UsageError{"--preview-scale: '" + v + "' is not a share of the frame from 0.05 to 1"};
    o.preview_scale = s;
}

void SetSampleSize(Options& o, const OptionSpec&, const std::string& v) {
    const std::optional<FrameSize> size = ParseFrameSize(v);
    // The test for no size comes first, as the others read through the optional. 1280x720 passes;
    // 1279x720 fails for its odd width and 8x8 for being under 16.
    if (!size || size->width % 2 || size->height % 2 || size->width < kSmallestSampleSide ||
        size->height < kSmallestSampleSide || size->width > kLargestSampleWidth || size->height > kLargestSampleHeight)
        throw UsageError{"-s: '" + v + "' is not a frame size WIDTHxHEIGHT with even sides from " +
                         std::to_string(kSmallestSampleSide) + "x" + std::to_string(kSmallestSampleSide) + " to " +
                         std::to_string(kLargestSampleWidth) + "x" + std::to_string(kLargestSampleHeight)};
    o.sample_size = size;
}

void SetSampleFrames(Options& o, const OptionSpec& spec, const std::string& v) {
    // The row's minimum of 1 refuses a sample without frames.
    o.sample_frames = CountInRange(spec, v, "frames");
}

void SetSettings(Options& o, const OptionSpec&, const std::string& v) {
    // Replaces all nine settings, so an earlier --fill1 is lost, while a later one changes its
    // value in the list.
    ParseSettingList(v, o.settings);
    // The list includes the type but still counts as settings given, which makes the check command
    // refuse it, even with type 2 or 3 in it.
    o.settings_given = true;
}

void SetSetting(Options& o, const OptionSpec& spec, const std::string& v) {
    // --type is recorded apart from the other settings because the check command accepts type 2 or
    // 3 and refuses the rest.
    o.settings[spec.setting] = SettingValue(spec, v, spec.name);
    (spec.setting == Type ? o.type_given : o.settings_given) = true;
}

// A setter that needs only the value.
template <void (*Set)(Options&, const std::string&)>
void WithValue(Options& o, const OptionSpec&, const std::string& v) {
    // The setter is a template argument, not a captured value, so each use is a plain function
    // that fits the table's apply pointer.
    Set(o, v);
}

// clang-format off
const OptionSpec kOptions[] = {
    {"-o", "--output", "FILE", "the masked file; the container follows the extension (.mp4, .mkv,\n.mov: H.264; .webm: VP9). A still image in gives a PNG out.", Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string& v) { o.output = v; }},
    {"-i", "--input", "FILE", "the input, when its name starts with a dash", Section::Hidden, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string& v) { o.input = v; }},
    {"-y", "--overwrite", nullptr, "replace an existing output", Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.overwrite = true; }},
    {"-crf", "--crf", "N", "quality, lower is better ({range}, default {default}); 0 is lossless", Section::Output, kNoSetting, 0, 51, "18", SetCrf},
    {"-preset", "--preset", "NAME", "H.264 speed preset ({presets}, default {default})", Section::Output, kNoSetting, 0, 0, "medium", SetPreset},
    {nullptr, "-ss", "TIME", "start at this time: the first frame at or after it (seconds such\nas 12.5, or [HH:]MM:SS[.xxx]); audio is cut to the same sample", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetStartTime>},
    {nullptr, "-t", "TIME", "keep this long from the start", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetDuration>},
    {nullptr, "-to", "TIME", "end before this time of the input", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetEndTime>},
    {nullptr, "-map", "STREAM", "keep only the streams mapped (0, 0:a, 0:s:1, 0:3; -0:d leaves\nout); the masked video must be among them", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<AddStreamMap>},
    {nullptr, "-an", nullptr, "no audio;  -sn  no subtitles;  -dn  no data streams", Section::Streams, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.choice.no_audio = true; }},
    {nullptr, "-sn", nullptr, nullptr, Section::Streams, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.choice.no_subtitles = true; }},
    {nullptr, "-dn", nullptr, nullptr, Section::Streams, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.choice.no_data = true; }},
    {nullptr, "-c:v", "ENCODER", "libx264, libx264rgb, libx265, libvpx-vp9, libaom-av1, libsvtav1,\nffv1, utvideo (as this FFmpeg has them); ffv1 is always lossless", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetVideoCodec>},
    {nullptr, "-c:a", "CODEC", "copy (the default), or an audio encoder: aac, libopus, flac, ...", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetAudioCodec>},
    {nullptr, "-c:s", "CODEC", "copy (the default), or a subtitle encoder: mov_text, srt, ass, webvtt", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetSubtitleCodec>},
    {nullptr, "-vcodec", "ENCODER", nullptr, Section::Hidden, kNoSetting, 0, 0, nullptr, WithValue<SetVideoCodec>},
    {nullptr, "-acodec", "CODEC", nullptr, Section::Hidden, kNoSetting, 0, 0, nullptr, WithValue<SetAudioCodec>},
    {nullptr, "-scodec", "CODEC", nullptr, Section::Hidden, kNoSetting, 0, 0, nullptr, WithValue<SetSubtitleCodec>},
    {nullptr, "-qp", "N", "constant quantiser instead of -crf (0-63 as the encoder takes it);\n0 is lossless with libx264", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetQp>},
    {nullptr, "-pix_fmt", "FORMAT", "the encoded pixel format (default: the input's where the encoder\ntakes it)", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetPixelFormat>},
    {nullptr, "-f", "CONTAINER", "the container (mp4, matroska, mov, webm, mpegts, nut...) whatever\nthe name; needed for - (standard output)", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetContainer>},
    {nullptr, "--ignore-errors", nullptr, "conceal damaged frames and go on (as ffmpeg does), and say how\nmany were concealed; without it a damaged frame stops the run", Section::Streams, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.choice.ignore_errors = true; }},
    {"-n", "--no-overwrite", nullptr, "never replace an existing output (the default without -y)", Section::Streams, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.choice.never_overwrite = true; }},
    {nullptr, "-loglevel", "LEVEL", "FFmpeg's messages: quiet, panic, fatal, error, warning, info,\nverbose, debug, trace (default quiet; -v is info); below info\nalso hides the progress and detection lines", Section::Streams, kNoSetting, 0, 0, nullptr, WithValue<SetLogLevel>},
    {nullptr, "-hide_banner", nullptr, "accepted for ffmpeg's sake: orvane prints no banner;  -nostdin\nlikewise: orvane reads standard input only for the input -", Section::Streams, kNoSetting, 0, 0, nullptr, [](Options&, const OptionSpec&, const std::string&) {}},
    {nullptr, "-nostdin", nullptr, nullptr, Section::Streams, kNoSetting, 0, 0, nullptr, [](Options&, const OptionSpec&, const std::string&) {}},
    {nullptr, "-benchmark", nullptr, "after the run, the time detection and the filter's pass took a\nframe, and the run's user, system and real time (orvane: bench:\n... on stderr); with -filter_threads 1 each is one processor's", Section::Streams, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.benchmark = true; }},
    {nullptr, "-s", "WxH", "the sample's frame size", Section::Hidden, kNoSetting, 0, 0, nullptr, SetSampleSize},
    {nullptr, "-frames:v", "N", "the sample's length in frames", Section::Hidden, kNoSetting, 1, kLongestSample, nullptr, SetSampleFrames},
    {nullptr, "--preview", "FILE.png", "original, masked and what was found, side by side", Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string& v) { o.preview = v; }},
    {nullptr, "--at", "SECONDS", "the preview's frame by time (default: the first frame)", Section::Output, kNoSetting, 0, 0, nullptr, SetAt},
    {nullptr, "--frame", "N", "the preview's frame by number, counting from 0", Section::Output, kNoSetting, 0, kNoLimit, nullptr, SetFrame},
    {nullptr, "--preview-scale", "S", "the preview's panels at S times the frame's size (0.05 to 1, default\n1), for large frames: hits and outlines stay visible", Section::Output, kNoSetting, 0, 0, nullptr, SetPreviewScale},
    {nullptr, "--detect", "MODE", "what counts as a name pixel: exact (the plug-in's own test),\nsubsampled (the learned name detector, for 4:2:0, 4:2:2 and other\nchroma-subsampled, lossy or scaled video), subsampled-keys (the\nkey-colour test for subsampled video it replaces), or auto (the\ndefault: subsampled for subsampled input, else exact)", Section::Output, kNoSetting, 0, 0, nullptr, SetDetect},
    {nullptr, "--temporal", "N", "with subsampled detection, the name pixels found in the N frames\nbefore and the N frames after a frame count in it too (names\nmove little from frame to frame; {range}, default {default}, 0 off)", Section::Output, kNoSetting, 0, kLongestTemporal, "2", SetTemporal},
    {nullptr, "-filter_threads", "N", "threads for detection: bands of each frame's rows when masking,\nframes at once in orvane check ({range}; default 0: the\nprocessor's, up to 8); the output and the findings are the same", Section::Output, kNoSetting, 0, kMostFilterThreads, "0", SetFilterThreads},
    {nullptr, "--check", nullptr, "check the masked frames for names still visible (as orvane\ncheck does) before they go to the encoder, and print the\nsummary after writing; what the encoder does to colours\nafterwards is not seen (run orvane check on the output for that)", Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.check = true; }},
    {"-q", "--quiet", nullptr, "no progress line, detection line, warnings or summary", Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.quiet = true; }},
    {"-v", "--verbose", nullptr, "show FFmpeg's own messages", Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.verbose = true; }},
    {"-h", "--help", nullptr, "this text;  --version  the version", Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.command = Command::Help; }},
    {nullptr, "--version", nullptr, nullptr, Section::Output, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string&) { o.command = Command::Version; }},
    {nullptr, "--json", "FILE", "every suspect frame with its time and boxes [x, y, w, h]", Section::Check, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string& v) { o.json_report = v; }},
    {nullptr, "--sheet", "FILE.png", "the worst frames (up to 12) with the suspect boxes outlined, each\nbox beside them cut out and enlarged 2 to 4 times, with its time", Section::Check, kNoSetting, 0, 0, nullptr, [](Options& o, const OptionSpec&, const std::string& v) { o.sheet = v; }},
    {nullptr, "--every", "N", "check one frame in N (every frame is still decoded)", Section::Check, kNoSetting, 1, kNoLimit, nullptr, SetEvery},
    {nullptr, "--chat-x", "N", "width of the chat band in pixels: columns 0 to N-1", Section::Settings, ChatX, 0, 0, nullptr, SetSetting},
    {nullptr, "--chat-y", "N", "top row of the chat band, which reaches the bottom edge", Section::Settings, ChatY, 0, 0, nullptr, SetSetting},
    {nullptr, "--name-x", "N", "left column of the name strip, which reaches the right edge", Section::Settings, NameFieldX, 0, 0, nullptr, SetSetting},
    {nullptr, "--name-y", "N", "top row of the name strip, 20 rows tall", Section::Settings, NameFieldY, 0, 0, nullptr, SetSetting},
    {nullptr, "--type", "N", "pairing: 1 every name block; 2 a block cell only with a block cell 25 columns left; 3 the same 11 rows up and 25 columns left", Section::Settings, Type, 0, 0, nullptr, SetSetting},
    {nullptr, "--fill1", "MODE", "fill of the name blocks: MODE", Section::Settings, Fill1, 0, 0, nullptr, SetSetting},
    {nullptr, "--fill2", "MODE", "fill of the chat band: MODE", Section::Settings, Fill2, 0, 0, nullptr, SetSetting},
    {nullptr, "--luma-tolerance", "N", "largest luma difference that still matches a key colour", Section::Settings, LumaTolerance, 0, 0, nullptr, SetSetting},
    {nullptr, "--chroma-tolerance", "N", "largest difference of each chroma value that still matches", Section::Settings, ChromaTolerance, 0, 0, nullptr, SetSetting},
    {nullptr, "--layout-from", "WxH", "the frame size the four positions were chosen for (the defaults'\nis 1280x720): they are scaled to the input's frame size", Section::Settings, kNoSetting, 0, 0, nullptr, SetLayoutFrom},
    {nullptr, "--settings", "A,B,C,D,E,F,G,H,I", "all nine values in the host's order, as copied from the host", Section::Settings, kNoSetting, 0, 0, nullptr, SetSettings},
};
// clang-format on

const OptionSpec& SettingOption(int setting) {
    // Expects a real setting number. kNoSetting would match the first row without a setting, which
    // is -o.
    for (const OptionSpec& spec : kOptions)
        if (spec.setting == setting) return spec;
    throw UsageError{"no option sets setting " + std::to_string(setting)};
}

const OptionSpec* FindOption(const std::string& flag) {
    // Spellings must match in full and in case; there are no abbreviations. Rows hidden from the
    // help are found as well, and a result of nullptr lets ParseArguments try a run of switches.
    for (const OptionSpec& spec : kOptions)
        if (flag == spec.name || (spec.short_name && flag == spec.short_name)) return &spec;
    return nullptr;
}

// The switches of a run of one-letter switches such as -yq, or nothing when it is not one.
std::vector<const OptionSpec*> ShortSwitches(const std::string& arg) {
    // All or nothing: the letters are collected first and applied by the caller, so a run with one
    // bad letter changes no option. -yq gives -y and -q; -yo gives nothing, because -o takes a
    // value.
    std::vector<const OptionSpec*> switches;
    // Shorter arguments need no splitting. ParseArguments looks for a whole option first, so -an
    // is the audio switch and not the letters a and n.
    if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-') return {};
    for (size_t i = 1; i < arg.size(); ++i) {
        const OptionSpec* spec = FindOption(std::string("-") + arg[i]);
        if (!spec || spec->argument) return {};
        switches.push_back(spec);
    }
    return switches;
}

void Replace(std::string& text, const std::string& token, const std::string& by) {
    // The search goes on after the inserted text. Starting again at the same place would never end
    // when `by` contains the token, as it does where line breaks are replaced by a break and an
    // indent.
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
        text.replace(at, token.size(), by);
}

// The option's help with its range, default and the presets filled in.
std::string HelpOf(const OptionSpec& spec) {
    // The row must have help text, since a string cannot be built from nullptr. ListSection skips
    // rows without it, and HelpText relies on the Settings rows it passes here having some.
    std::string help = spec.help;
    // For --crf this gives "0-51". Rows whose help lacks the token are left as they are, whatever
    // their bounds.
    Replace(help, "{range}", std::to_string(spec.minimum) + "-" + std::to_string(spec.maximum));
    if (spec.default_value) Replace(help, "{default}", spec.default_value);
    Replace(help, "{presets}", std::string(Presets().front().name) + " ... " + Presets().back().name);
    return help;
}

// The lines of one section: the spellings and argument in a column 21 wide, the help beside it.
void ListSection(std::ostringstream& s, Section section) {
    constexpr size_t kColumn = 21;
    for (const OptionSpec& spec : kOptions) {
        // A row without help is described by the row before it, as -sn and -dn are by -an, so it
        // gets no line of its own.
        if (spec.section != section || !spec.help) continue;
        std::string left = spec.short_name ? std::string(spec.short_name) + ", " + spec.name : spec.name;
        if (spec.argument) left += std::string(" ") + spec.argument;
        // At least one space always follows the spelling. "-o, --output FILE" has 17 characters
        // and is padded to 21; "-preset, --preset NAME" has 22 and grows to 23, which moves its
        // help two places right but keeps it readable.
        left.resize(std::max(left.size() + 1, kColumn), ' ');
        std::string help = HelpOf(spec);
        // Later lines start 23 spaces in, the two of the margin and the 21 of the column, so they
        // stand under the first line's help.
        Replace(help, "\n", "\n  " + std::string(kColumn, ' '));
        s << "  " << left << help << "\n";
    }
}
}  // namespace

SettingArray DefaultSettingValues() {
    SettingArray s{};
    for (int i = 0; i < SettingCount; ++i) s[i] = DescribeSetting(i).default_value;
    return s;
}

Options ParseArguments(const std::vector<std::string>& args) {
    Options o;
    // Set before any option is read, so that each option replaces a default and the settings not
    // named keep the host's.
    o.settings = DefaultSettingValues();
    std::vector<std::string> positional;
    bool only_positional = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Accept both --flag VALUE and --flag=VALUE.
        std::string flag = a, inline_value;
        bool has_inline = false;
        if (!only_positional && a.rfind("--", 0) == 0) {
            // Only the long form with two dashes is split, and at its first '=': --output=a=b.mp4
            // names the file "a=b.mp4". Options with one dash take their value from the next
            // argument.
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                flag = a.substr(0, eq);
                inline_value = a.substr(eq + 1);
                has_inline = true;
            }
        }
        // Moves `i` past the argument it takes, so it may be called only once per option and only
        // when the option has a value. The next argument is taken as it stands, even with a
        // leading dash: -o -y names the output "-y".
        auto value = [&]() -> std::string {
            if (has_inline) return inline_value;
            if (i + 1 >= args.size()) throw UsageError{flag + " needs a value"};
            return args[++i];
        };

        // A lone "-" is a file name here, not an option; it stands for standard input. The test
        // for an empty argument must come before the look at its first character.
        if (only_positional || a == "-" || a.empty() || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        // From here on, arguments that start with a dash are files too.
        if (a == "--") {
            only_positional = true;
        } else if (const OptionSpec* spec = FindOption(flag)) {
            // value() runs only for options that take one; for a switch it would swallow the next
            // argument.
            spec->apply(o, *spec, spec->argument ? value() : std::string());
            // Returns before the checks below, which would otherwise demand an input and an
            // output. Whatever follows on the line is not looked at.
            if (o.command == Command::Help || o.command == Command::Version) return o;
        } else if (const std::vector<const OptionSpec*> switches = ShortSwitches(a); !switches.empty()) {
            // ShortSwitches lets through only options without an argument, so the empty value is
            // right for each.
            for (const OptionSpec* spec : switches) spec->apply(o, *spec, std::string());
            if (o.command == Command::Help || o.command == Command::Version) return o;
        } else {
            throw UsageError{"unknown option '" + flag + "' (see orvane --help)"};
        }
    }

    // "sample" is a command only as the first plain argument and without -i. A file of that name
    // can still be masked with -i sample.
    if (!positional.empty() && positional[0] == "sample" && o.input.empty()) {
        o.command = Command::Sample;
        // The output comes either as the second word or with -o, not both: "sample a.mp4" and
        // "sample -o a.mp4" pass, while "sample" alone and "sample a.mp4 -o b.mp4" end in the
        // usage message.
        if (positional.size() == 2 && o.output.empty()) o.output = positional[1];
        else if (positional.size() != 1 || o.output.empty())
            throw UsageError{"usage: orvane sample OUTPUT [-s WxH] [-frames:v N]"};
        return o;
    }
    // The sample command has returned by now, so either option here belongs to another command.
    if (o.sample_size || o.sample_frames) throw UsageError{"-s and -frames:v go with orvane sample"};
    // --every is recognised by its value, so an explicit --every 1 counts as not given, which is
    // also what it does.
    const bool check_reports = !o.json_report.empty() || !o.sheet.empty() || o.every != 1;
    if (!positional.empty() && positional[0] == "check" && o.input.empty()) {
        o.command = Command::Check;
        o.check = true;
        // Exactly the word "check" and one file; a second file is refused rather than ignored.
        if (positional.size() != 2)
            throw UsageError{
                "usage: orvane check FILE [--type 2|3] [--sheet SHEET.png] [--json REPORT.json] [--every N]"};
        if (!o.output.empty() || !o.preview.empty())
            throw UsageError{"check writes no video or preview; its reports are --json and --sheet"};
        // The pairing type is the one thing pixels cannot tell: which visible text was left so on purpose.
        if (o.settings_given || o.layout_from || (o.type_given && o.settings[Type] != 2 && o.settings[Type] != 3))
            throw UsageError{
                "check takes no settings: it looks at the pixels only (but --type 2 or 3, to tell apart the text "
                "that pairing leaves visible)"};
        o.input = positional[1];
        return o;
    }
    // The check command has returned above, so this concerns masking runs, where the reports need
    // --check.
    if (check_reports && !o.check) throw UsageError{"--json, --sheet and --every go with check or --check"};
    if (o.check && o.output.empty())
        throw UsageError{"--check checks the masked output; name it with -o (or use orvane check FILE)"};
    // The first plain argument is the input unless -i has named it already. With "in.mp4 out.mp4"
    // the second is refused, and the message points to -o.
    for (const std::string& p : positional) {
        if (o.input.empty()) o.input = p;
        else throw UsageError{"unexpected argument '" + p + "'; name the output with -o"};
    }
    if (o.input.empty()) throw UsageError{"no input file given (see orvane --help)"};
    // One of the two is enough, and both may be given in one run.
    if (o.output.empty() && o.preview.empty())
        throw UsageError{"no output given: use -o OUTPUT or --preview PREVIEW.png"};
    if ((o.at_seconds || o.at_frame) && o.preview.empty())
        throw UsageError{"--at and --frame choose the frame of --preview"};
    // The exact comparison works because 1.0 is the untouched default; --preview-scale 1 therefore
    // passes without --preview.
    if (o.preview_scale != 1.0 && o.preview.empty()) throw UsageError{"--preview-scale goes with --preview"};
    // Runs last, when the input and at least one of output and preview are known to be set.
    CheckOutputChoice(o);
    return o;
}

// The usage and the explanations are written out here, while the option lists come from kOptions,
// so a new row appears in the help by itself if its section is one that is printed. Rows marked
// Hidden are not listed.
std::string HelpText() {
    std::ostringstream s;
    s << "orvane: hides character names and chat in game recordings, frame by frame, with the\n"
         "same filter as the Orvane plug-in.\n\n"
         "Usage:\n"
         "  orvane INPUT -o OUTPUT [settings] [--detect MODE] [--temporal N] [-y] [--quiet] [--crf N]\n"
         "         [--preset NAME]\n"
         "  orvane INPUT --preview PREVIEW.png [--at SECONDS | --frame N] [--preview-scale S] [settings]\n"
         "         [--detect MODE] [--temporal N]\n"
         "  orvane sample OUTPUT [-s WxH] [-frames:v N]\n"
         "                              writes the built-in sample clip (1280x720, 90 frames unless\n"
         "                              said; longer clips go back and forth every 8 seconds)\n"
         "  orvane check FILE [--type 2|3] [--sheet SHEET.png] [--json REPORT.json] [--every N]\n"
         "                              looks for names still visible in a masked file\n\n"
         "Output:\n";
    ListSection(s, Section::Output);
    s << "\nTrimming, streams and encoders (as ffmpeg spells them):\n";
    ListSection(s, Section::Streams);
    s << "\nSettings (the host's trackbars; label as the host shows it, default, range):\n";
    // Settings get a layout of their own, with the help below the option, because the host's
    // label, default and range are added from DescribeSetting at run time.
    for (const OptionSpec& spec : kOptions) {
        if (spec.section != Section::Settings) continue;
        s << "  " << spec.name << " " << spec.argument << "\n      ";
        // --layout-from and --settings stand in this section but set no single setting, so there
        // is no descriptor to ask, and their help is printed alone.
        if (spec.setting == kNoSetting) {
            std::string help = HelpOf(spec);
            Replace(help, "\n", "\n      ");
            s << help << "\n";
            continue;
        }
        const SettingInfo info = DescribeSetting(spec.setting);
        s << info.label << ": " << spec.help << "\n      default " << info.default_value << ", range " << info.minimum
          << "-" << info.maximum;
        // The range just printed is the host's; SettingValue accepts positions up to this larger
        // limit.
        if (IsPosition(spec.setting)) s << " (here up to " << kLargestPosition << ", for larger frames)";
        s << "\n";
    }
    s << "\nMODE: blur, darkblue, black, white, magenta, or 1-5 in that order.\n"
         "Audio and subtitle streams are copied untouched; frame rate and timestamps are kept.\n\n"
         "Check (orvane check FILE, or --check while masking):\n"
         "  Looks at the pixels only, so it needs no settings and checks files masked anywhere,\n"
         "  the host's exports included: outlined text in the key colours, and the drifted forms\n"
         "  a lossy recording gives it. Prints the frames checked and the time ranges of frames\n"
         "  with suspected names; exit status 0 when none are found, 3 when some are.\n"
         "  Pairing type 3 leaves the title line above a name unpainted on purpose; that text is\n"
         "  reported on a line of its own, not as names: with --check, by what the filter found;\n"
         "  with orvane check FILE --type 3, where the text's partner (25 columns right and 11\n"
         "  rows down) shows a covered block. Type 2 likewise, for text apart from what it\n"
         "  painted; the first 25 columns of a name it painted stay suspected names.\n";
    ListSection(s, Section::Check);
    return s.str();
}

// 0, the default, leaves the number to DefaultFrameThreads. The option's row allows nothing below
// 0.
int FrameThreads(const Options& o) { return o.filter_threads > 0 ? o.filter_threads : DefaultFrameThreads(); }
