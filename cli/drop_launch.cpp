/*
 * Turns a launch with bare file names into the arguments of a masking run for each file, with a
 * free output name and optional settings. It opens no files itself: the settings arrive as text,
 * and whether a name exists is asked through a callback.
 */
#include "cli/drop_launch.h"

#include "cli/options.h"

namespace {

size_t NameStart(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return separator + 1;
    // A drive without a separator, as in "C:clip.mov": the name starts at 2.
    if (path.size() >= 2 && path[1] == ':') return 2;
    return 0;
}

// Lines are split at \n alone, so the \r of a Windows line end is removed here.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

}  // namespace

bool IsDropLaunch(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "sample" || args[0] == "check") return false;
    for (const std::string& a : args)
        if (a.empty() || a[0] == '-') return false;
    return true;
}

std::string MaskedName(const std::string& input, const std::function<bool(const std::string&)>& taken) {
    const size_t start = NameStart(input);
    const size_t dot = input.rfind('.');
    // A dot counts only after the name's first character: "a.b/clip" and ".clip" both stay whole,
    // while "a/clip.mov" gives "a/clip".
    const std::string stem = dot != std::string::npos && dot > start ? input.substr(0, dot) : input;
    std::string name = stem + ".masked.mp4";
    for (int n = 2; taken(name); ++n) name = stem + ".masked (" + std::to_string(n) + ").mp4";
    return name;
}

SettingsLine ReadSettingsLine(const std::string& text) {
    // Notepad may begin the file with a byte order mark.
    size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    SettingsLine result;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = Trimmed(text.substr(at, end - at));
        // On the last line end is text.size(), so at passes it and the loop stops.
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::string values = line;
        // Takes "--settings x" and "--settings=x" alike: ten characters go, then a leading equals
        // sign.
        if (values.rfind("--settings", 0) == 0) values = Trimmed(values.substr(10));
        if (!values.empty() && values[0] == '=') values = Trimmed(values.substr(1));
        result.values = values;
        try {
            // A trial parse with placeholder file names, so a bad line is reported through error;
            // values stays filled in even then.
            ParseArguments({"input", "-o", "output", "--settings", values});
        } catch (const UsageError& e) {
            result.error = e.message;
        }
        return result;
    }
    return result;
}

std::vector<std::string> DropArguments(const std::string& input, const std::string& output,
                                       const std::string& settings) {
    std::vector<std::string> args = {input, "-o", output};
    if (!settings.empty()) args.insert(args.end(), {"--settings", settings});
    return args;
}
