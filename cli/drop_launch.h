// Started as Windows starts a program that video files are dropped on: with nothing but their
// names. Each is masked into NAME.masked.mp4 beside it, with the settings of a settings file
// beside the program when there is one.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Whether the arguments are only file names: no option, no command word (sample, check).
bool IsDropLaunch(const std::vector<std::string>& args);

// NAME.masked.mp4 beside the input (NAME is its name without its extension), or, when `taken`
// says that exists, NAME.masked (2).mp4, NAME.masked (3).mp4 and so on: a dropped file never
// replaces one.
std::string MaskedName(const std::string& input, const std::function<bool(const std::string&)>& taken);

// The settings file's name, beside the program.
inline constexpr char kSettingsFileName[] = "orvane-settings.txt";

// A settings file's line: its first line that is neither blank nor a # comment, as --settings
// takes it (an optional "--settings" before it is allowed, as copied from a command line).
struct SettingsLine {
    std::string values;  // empty when the file holds no line
    std::string error;   // why the line cannot be used, or empty
};
SettingsLine ReadSettingsLine(const std::string& text);

// The command line that masks one dropped file.
std::vector<std::string> DropArguments(const std::string& input, const std::string& output,
                                       const std::string& settings);
