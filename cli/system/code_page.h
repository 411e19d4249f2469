// The host's labels are code page 932 (Shift_JIS as Windows has it); the command prints UTF-8.
#pragma once

#include <string>

// Code-page-932 bytes to UTF-8; bytes that do not convert become '?'.
std::string Cp932ToUtf8(const char* text);
