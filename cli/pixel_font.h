// A 5 x 7 pixel font for upper-case letters, digits and a little punctuation, so the preview's
// legend and the sample's name labels need no font files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;  // one blank column between letters

// Row bits of a character, bit 4 the leftmost column; lower-case letters use their capitals and
// unknown characters are blank.
const uint8_t* Glyph(char c);

// Calls plot(x, y) for every set pixel of `text` drawn at (left, top), each font pixel a
// scale x scale square.
template <typename Plot>
void DrawText(std::string_view text, int left, int top, int scale, Plot&& plot) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* rows = Glyph(text[i]);
        const int gx = left + static_cast<int>(i) * kGlyphAdvance * scale;
        for (int r = 0; r < kGlyphHeight; ++r)
            for (int c = 0; c < kGlyphWidth; ++c)
                if (rows[r] & (0x10 >> c))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) plot(gx + c * scale + dx, top + r * scale + dy);
    }
}

inline int TextWidth(std::string_view text, int scale) {
    return text.empty() ? 0 : (static_cast<int>(text.size()) * kGlyphAdvance - 1) * scale;
}

// Name text as games draw it: the letters of `text` with an outline `outline` pixels wide around
// them (none with 0), in a box of OutlinedTextWidth x OutlinedTextHeight whose top-left corner is
// (0, 0). Calls letter(x, y) for every letter pixel and edge(x, y) for every outline pixel: a
// pixel of the box no letter covers within `outline` columns and rows of one.
inline int OutlinedTextWidth(std::string_view text, int scale, int outline) {
    return TextWidth(text, scale) + 2 * outline;
}
inline int OutlinedTextHeight(int scale, int outline) { return kGlyphHeight * scale + 2 * outline; }

template <typename Letter, typename Edge>
void DrawOutlinedText(std::string_view text, int scale, int outline, Letter&& letter, Edge&& edge) {
    const int w = OutlinedTextWidth(text, scale, outline), h = OutlinedTextHeight(scale, outline);
    std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
    DrawText(text, outline, outline, scale, [&](int x, int y) { mask[static_cast<size_t>(y) * w + x] = 1; });
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (mask[static_cast<size_t>(y) * w + x]) {
                letter(x, y);
                continue;
            }
            bool near = false;
            for (int dy = -outline; dy <= outline && !near; ++dy)
                for (int dx = -outline; dx <= outline && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < w && ny < h && mask[static_cast<size_t>(ny) * w + nx];
                }
            if (near && outline > 0) edge(x, y);
        }
}
