// A 5 x 7 pixel font for upper-case letters, digits and a little punctuation, so the preview's
// legend and the sample's name labels need no font files.
#pragma once

#include <cstdint>
#include <string_view>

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
