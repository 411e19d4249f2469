// Parsing the command line into Options, and its help text.
#pragma once

#include <string>
#include <vector>

#include "cli/option_values.h"

// The defaults of the host's trackbars.
SettingArray DefaultSettingValues();

// Parses argv[1..]; throws UsageError.
Options ParseArguments(const std::vector<std::string>& args);

// The threads -filter_threads asks for, the processor's when it says 0.
int FrameThreads(const Options& o);

// The text of --help: usage, every setting with its host label, meaning, default and range.
std::string HelpText();
