// UTF-8, as the command keeps text and paths, to and from the UTF-16 of the Windows calls.
#pragma once

#include <string>

std::wstring WideText(const std::string& utf8);
std::string Utf8Text(const std::wstring& wide);

// A UTF-8 path as the wide file calls take it: made absolute (forward slashes become backslashes,
// dots resolved against the current folder), and in the \\?\ form when it is longer than the old
// limit of MAX_PATH characters, which the plain form cannot pass on every Windows.
std::wstring SystemPath(const std::string& utf8);

// The errno value closest to a Windows error code, for the messages the command shares with its
// other builds.
int ErrnoOf(unsigned long error);
