#include <windows.h>

#include <cstring>

#include "cli/system/code_page.h"
#include "cli/system/windows/wide_text.h"

std::string Cp932ToUtf8(const char* text) {
    std::wstring wide;
    const size_t size = std::strlen(text);
    // One character at a time (one byte, or a lead byte and its trail byte), so that a byte that
    // does not convert becomes '?' and the rest still converts.
    for (size_t i = 0; i < size;) {
        const int length = IsDBCSLeadByteEx(932, static_cast<BYTE>(text[i])) && i + 1 < size ? 2 : 1;
        wchar_t c[2];
        const int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text + i, length, c, 2);
        if (n > 0) {
            wide.append(c, static_cast<size_t>(n));
            i += static_cast<size_t>(length);
        } else {
            wide += L'?';
            ++i;
        }
    }
    return Utf8Text(wide);
}
