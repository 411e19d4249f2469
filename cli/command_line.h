// The command as a whole: its arguments (UTF-8, without the program's name) to its exit status.
// Each system's entry point hands them over in its own way.
#pragma once

#include <string>
#include <vector>

int RunCommandLine(const std::vector<std::string>& args);
