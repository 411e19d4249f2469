// The `check` command: a file decoded and every frame (or one in N) checked for names still
// visible.
#pragma once

#include "cli/options.h"

// The `check` command. Returns the exit status; throws Failure on errors (after the summary and
// the reports of what could be checked, when the file breaks off partway).
int CheckFile(const Options& options);
