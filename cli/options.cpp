#include "cli/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cli/host_labels.h"

namespace {

struct SettingFlag {
    const char* flag;
    Setting setting;
    const char* meaning;
};

constexpr SettingFlag kSettingFlags[SettingCount] = {
    {"--chat-x", ChatX, "width of the chat band in pixels: columns 0 to N-1"},
    {"--chat-y", ChatY, "top row of the chat band, which reaches the bottom edge"},
    {"--name-x", NameFieldX, "left column of the name strip, which reaches the right edge"},
    {"--name-y", NameFieldY, "top row of the name strip, 20 rows tall"},
    {"--type", Type, "pairing: 1 every name block; 2 a block cell only with a block cell 25 columns left; "
                     "3 the same 11 rows up and 25 columns left"},
    {"--fill1", Fill1, "fill of the name blocks: MODE"},
    {"--fill2", Fill2, "fill of the chat band: MODE"},
    {"--luma-tolerance", LumaTolerance, "largest luma difference that still matches a key colour"},
    {"--chroma-tolerance", ChromaTolerance, "largest difference of each chroma value that still matches"},
};

constexpr const char* kFillNames[] = {"blur", "darkblue", "black", "white", "magenta"};
constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                    "medium",    "slow",      "slower",   "veryslow", "placebo"};

std::string Describe(const SettingFlag& f) {
    const SettingInfo info = DescribeSetting(f.setting);
    std::ostringstream s;
    s << f.flag << " (" << info.label << ") takes " << info.minimum << " to " << info.maximum;
    return s.str();
}

std::optional<int64_t> ParseWhole(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || end == text.c_str()) return std::nullopt;
    return v;
}

int32_t SettingValue(const SettingFlag& f, const std::string& text, const std::string& shown_as) {
    std::optional<int64_t> v = ParseWhole(text);
    if (!v && (f.setting == Fill1 || f.setting == Fill2)) {
        std::string lower;
        for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (int i = 0; i < 5; ++i)
            if (lower == kFillNames[i]) v = i + 1;
        if (!v)
            throw UsageError{shown_as + ": unknown fill mode '" + text +
                             "'; use blur, darkblue, black, white, magenta or 1-5"};
    }
    if (!v) throw UsageError{shown_as + ": '" + text + "' is not a whole number; " + Describe(f)};
    const SettingInfo info = DescribeSetting(f.setting);
    if (*v < info.minimum || *v > info.maximum)
        throw UsageError{shown_as + ": " + text + " is out of range; " + Describe(f)};
    return static_cast<int32_t>(*v);
}

void ParseSettingList(const std::string& text, SettingArray& settings) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ',')) parts.push_back(part);
    if (!text.empty() && text.back() == ',') parts.push_back("");
    if (parts.size() != SettingCount)
        throw UsageError{"--settings: expected nine comma-separated values in the host's order "
                         "(chat x, chat y, name x, name y, type, fill 1, fill 2, luma tolerance, chroma "
                         "tolerance), got " + std::to_string(parts.size())};
    for (int i = 0; i < SettingCount; ++i) {
        std::string value = parts[i];
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        while (!value.empty() && value.back() == ' ') value.pop_back();
        settings[i] = SettingValue(kSettingFlags[i], value, "--settings value " + std::to_string(i + 1));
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
    o.settings = DefaultSettingValues();
    std::vector<std::string> positional;
    bool only_positional = false;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Accept both --flag VALUE and --flag=VALUE.
        std::string flag = a, inline_value;
        bool has_inline = false;
        if (!only_positional && a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                flag = a.substr(0, eq);
                inline_value = a.substr(eq + 1);
                has_inline = true;
            }
        }
        auto value = [&]() -> std::string {
            if (has_inline) return inline_value;
            if (i + 1 >= args.size()) throw UsageError{flag + " needs a value"};
            return args[++i];
        };

        if (only_positional || a == "-" || a.empty() || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            only_positional = true;
        } else if (flag == "-h" || flag == "--help") {
            o.command = Command::Help;
            return o;
        } else if (flag == "--version") {
            o.command = Command::Version;
            return o;
        } else if (flag == "-o" || flag == "--output") {
            o.output = value();
        } else if (flag == "-i" || flag == "--input") {
            o.input = value();
        } else if (flag == "--preview") {
            o.preview = value();
        } else if (flag == "-y" || flag == "--overwrite") {
            o.overwrite = true;
        } else if (flag == "-q" || flag == "--quiet") {
            o.quiet = true;
        } else if (flag == "-v" || flag == "--verbose") {
            o.verbose = true;
        } else if (flag == "--crf") {
            const std::string v = value();
            const std::optional<int64_t> crf = ParseWhole(v);
            if (!crf || *crf < 0 || *crf > 51) throw UsageError{"--crf: '" + v + "' is out of range; --crf takes 0 to 51"};
            o.crf = static_cast<int>(*crf);
        } else if (flag == "--preset") {
            o.preset = value();
            bool known = false;
            for (const char* p : kPresets) known = known || o.preset == p;
            if (!known)
                throw UsageError{"--preset: unknown preset '" + o.preset +
                                 "'; use ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, "
                                 "veryslow or placebo"};
        } else if (flag == "--at") {
            const std::string v = value();
            char* end = nullptr;
            const double s = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(s) || s < 0)
                throw UsageError{"--at: '" + v + "' is not a time in seconds (0 or more)"};
            o.at_seconds = s;
            o.at_frame.reset();
        } else if (flag == "--frame") {
            const std::string v = value();
            const std::optional<int64_t> n = ParseWhole(v);
            if (!n || *n < 0) throw UsageError{"--frame: '" + v + "' is not a frame number (0 or more)"};
            o.at_frame = *n;
            o.at_seconds.reset();
        } else if (flag == "--detect") {
            const std::string v = value();
            if (v == "auto") o.detect = DetectMode::Auto;
            else if (v == "exact") o.detect = DetectMode::Exact;
            else if (v == "subsampled") o.detect = DetectMode::Subsampled;
            else throw UsageError{"--detect: unknown detection '" + v + "'; use auto, exact or subsampled"};
        } else if (flag == "--check") {
            o.check = true;
        } else if (flag == "--json") {
            o.json_report = value();
        } else if (flag == "--sheet") {
            o.sheet = value();
        } else if (flag == "--every") {
            const std::string v = value();
            const std::optional<int64_t> n = ParseWhole(v);
            if (!n || *n < 1) throw UsageError{"--every: '" + v + "' is not a whole number of frames (1 or more)"};
            o.every = *n;
        } else if (flag == "--settings") {
            ParseSettingList(value(), o.settings);
            o.settings_given = true;
        } else {
            bool found = false;
            for (const SettingFlag& f : kSettingFlags)
                if (flag == f.flag) {
                    const std::string v = value();
                    o.settings[f.setting] = SettingValue(f, v, flag);
                    o.settings_given = true;
                    found = true;
                    break;
                }
            if (!found) throw UsageError{"unknown option '" + flag + "' (see orvane --help)"};
        }
    }

    if (!positional.empty() && positional[0] == "sample" && o.input.empty()) {
        o.command = Command::Sample;
        if (positional.size() == 2 && o.output.empty()) o.output = positional[1];
        else if (positional.size() != 1 || o.output.empty())
            throw UsageError{"usage: orvane sample OUTPUT"};
        return o;
    }
    const bool check_reports = !o.json_report.empty() || !o.sheet.empty() || o.every != 1;
    if (!positional.empty() && positional[0] == "check" && o.input.empty()) {
        o.command = Command::Check;
        o.check = true;
        if (positional.size() != 2) throw UsageError{"usage: orvane check FILE [--sheet SHEET.png] [--json REPORT.json] [--every N]"};
        if (!o.output.empty() || !o.preview.empty())
            throw UsageError{"check writes no video or preview; its reports are --json and --sheet"};
        if (o.settings_given) throw UsageError{"check takes no settings: it looks at the pixels only"};
        o.input = positional[1];
        return o;
    }
    if (check_reports && !o.check) throw UsageError{"--json, --sheet and --every go with check or --check"};
    if (o.check && o.output.empty()) throw UsageError{"--check checks the masked output; name it with -o (or use orvane check FILE)"};
    for (const std::string& p : positional) {
        if (o.input.empty()) o.input = p;
        else throw UsageError{"unexpected argument '" + p + "'; name the output with -o"};
    }
    if (o.input.empty()) throw UsageError{"no input file given (see orvane --help)"};
    if (o.output.empty() && o.preview.empty()) throw UsageError{"no output given: use -o OUTPUT or --preview PREVIEW.png"};
    if ((o.at_seconds || o.at_frame) && o.preview.empty()) throw UsageError{"--at and --frame choose the frame of --preview"};
    return o;
}

std::string HelpText() {
    std::ostringstream s;
    s << "orvane: hides character names and chat in game recordings, frame by frame, with the\n"
         "same filter as the Orvane plug-in.\n\n"
         "Usage:\n"
         "  orvane INPUT -o OUTPUT [settings] [--detect MODE] [-y] [--quiet] [--crf N] [--preset NAME]\n"
         "  orvane INPUT --preview PREVIEW.png [--at SECONDS | --frame N] [settings] [--detect MODE]\n"
         "  orvane sample OUTPUT        writes the built-in sample clip\n"
         "  orvane check FILE [--sheet SHEET.png] [--json REPORT.json] [--every N]\n"
         "                              looks for names still visible in a masked file\n\n"
         "Output:\n"
         "  -o, --output FILE    the masked file; the container follows the extension (.mp4, .mkv,\n"
         "                       .mov: H.264; .webm: VP9). A still image in gives a PNG out.\n"
         "  -y, --overwrite      replace an existing output\n"
         "  --crf N              quality, lower is better (0-51, default 18); 0 is lossless\n"
         "  --preset NAME        H.264 speed preset (ultrafast ... placebo, default medium)\n"
         "  --preview FILE.png   original, masked and what was found, side by side\n"
         "  --at SECONDS         the preview's frame by time (default: the first frame)\n"
         "  --frame N            the preview's frame by number, counting from 0\n"
         "  --detect MODE        what counts as a name pixel: exact (the plug-in's own test),\n"
         "                       subsampled (for 4:2:0, 4:2:2 and other chroma-subsampled video,\n"
         "                       whose letters share their colour with their outline), or auto\n"
         "                       (the default: subsampled for subsampled input, else exact)\n"
         "  --check              check the masked frames for names still visible (as orvane\n"
         "                       check does) before they go to the encoder, and print the\n"
         "                       summary after writing; what the encoder does to colours\n"
         "                       afterwards is not seen (run orvane check on the output for that)\n"
         "  -q, --quiet          no progress line, no detection line\n"
         "  -v, --verbose        show FFmpeg's own messages\n"
         "  -h, --help           this text;  --version  the version\n\n"
         "Settings (the host's trackbars; label as the host shows it, default, range):\n";
    for (const SettingFlag& f : kSettingFlags) {
        const SettingInfo info = DescribeSetting(f.setting);
        const bool mode = f.setting == Fill1 || f.setting == Fill2;
        s << "  " << f.flag << (mode ? " MODE" : " N") << "\n      " << info.label << ": " << f.meaning
          << "\n      default " << info.default_value << ", range " << info.minimum << "-" << info.maximum << "\n";
    }
    s << "  --settings A,B,C,D,E,F,G,H,I\n"
         "      all nine values in the host's order, as copied from the host\n\n"
         "MODE: blur, darkblue, black, white, magenta, or 1-5 in that order.\n"
         "Audio and subtitle streams are copied untouched; frame rate and timestamps are kept.\n\n"
         "Check (orvane check FILE, or --check while masking):\n"
         "  Looks at the pixels only, so it needs no settings and checks files masked anywhere,\n"
         "  the host's exports included: outlined text in the key colours, and the drifted forms\n"
         "  a lossy recording gives it. Prints the frames checked and the time ranges of frames\n"
         "  with suspected names; exit status 0 when none are found, 3 when some are.\n"
         "  --json FILE          every suspect frame with its time and boxes [x, y, w, h]\n"
         "  --sheet FILE.png     the worst frames (up to 12) with the suspect boxes outlined\n"
         "  --every N            check one frame in N (every frame is still decoded)\n";
    return s.str();
}
