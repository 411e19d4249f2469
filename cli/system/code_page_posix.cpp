/*
 * Converts text through iconv, one 256-byte buffer at a time, putting '?' for each byte that
 * starts no valid sequence; where iconv does not offer the code page, ASCII alone survives.
 */
#include "cli/system/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

std::string Cp932ToUtf8(const char* text) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (const char* p = text; *p; ++p) out += (static_cast<unsigned char>(*p) < 0x80) ? *p : '?';
        return out;
    }
    size_t in_left = std::strlen(text);
    char* in = const_cast<char*>(text);
    char buffer[256];
    while (in_left > 0) {
        char* o = buffer;
        size_t out_left = sizeof buffer;
        const size_t done = iconv(cd, &in, &in_left, &o, &out_left);
        out.append(buffer, static_cast<size_t>(o - buffer));
        // E2BIG only means that the buffer is full: iconv has already moved in and in_left past
        // what it converted, so the next round carries on from there.
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            out += '?';  // an invalid or incomplete sequence: skip one byte
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}
