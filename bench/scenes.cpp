/*
 * Draws the synthetic frames that the benchmarks filter and wraps them in the record the filter
 * takes. MakeScene sets the sizes and default settings, starts from a black buffer, then lets the
 * scene kind choose the drawing helpers and the settings to change. The helpers paint over one
 * another in the same pixel buffer and share one random generator, so the order of the calls and
 * of the random draws decides the picture. SceneFrame lends the finished buffer to a FrameInfo
 * without copying it.
 */
#include "bench/scenes.h"

#include <random>

#include "masking/key_colours.h"

namespace {

constexpr int32_t kDefaults[SettingCount] = {170, 595, 853, 496, 3, 1, 2, 0, 0};

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Smooth shapes with grain, away from the key colours except by chance.
void DrawTexture(Scene& s, std::mt19937& rng) {
    // The loop covers max_w x max_h, so the padding beyond the visible frame is textured too. Luma
    // runs from 1500 - 512 = 988 to 1500 + 511 + 720 + 96 = 2827, well inside the clamp.
    for (int32_t y = 0; y < s.max_h; ++y)
        for (int32_t x = 0; x < s.max_w; ++x) {
            const int32_t wave = ((x * 7 + y * 3) % 1024) - 512;
            const int32_t blob = ((x / 40 + y / 30) % 5) * 180;
            const int32_t grain = static_cast<int32_t>(rng() % 97);
            s.pixels[static_cast<size_t>(y) * s.max_w + x] =
                PixelYC{Clamp16(1500 + wave + blob + grain), Clamp16(((x / 9 - y / 13) % 300) - 150 + grain / 4),
                        Clamp16(((x / 11 + y / 5) % 260) - 130 - grain / 5)};
        }
}

// A name: white letters one pixel apart with a one-pixel black outline, 7 rows tall.
void DrawName(Scene& s, int32_t left, int32_t top, int32_t length) {
    for (int32_t y = top - 1; y <= top + 7; ++y)
        for (int32_t x = left - 1; x <= left + length; ++x) {
            // A name may cross the frame's edge: whatever falls outside w x h is dropped, so the
            // padding is not written.
            if (x < 0 || y < 0 || x >= s.w || y >= s.h) continue;
            // Columns 0 to 2 of each group of four are white and column 3 is the black gap.
            const bool inside = y >= top && y < top + 7 && x >= left && x < left + length && (x - left) % 4 != 3;
            s.pixels[static_cast<size_t>(y) * s.max_w + x] = inside ? PixelYC{4096, 0, 0} : PixelYC{0, 0, 0};
        }
}

// Lines of light text with a dark outline over the whole frame: letters of random strokes.
void DrawDenseText(Scene& s, std::mt19937& rng) {
    const PixelYC light[] = {{4096, 0, 0}, {3084, -1, -1}, {2968, -996, 609}};
    const PixelYC dark[] = {{0, 0, 0}, {825, 594, -211}, {467, 334, -116}};
    // A line paints rows top - 1 to top + 9, eleven in all, so a step of 13 leaves two rows of
    // texture between lines.
    for (int32_t top = 2; top + 11 < s.h; top += 13) {
        const PixelYC text = light[rng() % 3], outline = dark[rng() % 3];
        for (int32_t left = 2; left + 7 < s.w; left += 7) {
            const auto glyph = static_cast<uint32_t>(rng());  // a 5 x 9 letter, one bit per column and row pair
            for (int32_t y = top - 1; y <= top + 9; ++y)
                for (int32_t x = left - 1; x <= left + 5; ++x) {
                    const int32_t gx = x - left, gy = y - top;
                    // The 45 positions of a letter share 32 bits: gx 4, gy 8 gives 44 % 32 = 12,
                    // the same bit as gx 1, gy 3.
                    const bool stroke = gx >= 0 && gx < 5 && gy >= 0 && gy < 9 && ((glyph >> ((gx * 9 + gy) % 32)) & 1);
                    PixelYC& p = s.pixels[static_cast<size_t>(y) * s.max_w + x];
                    p = stroke ? text : outline;
                }
        }
    }
}

void DrawNearKeys(Scene& s, std::mt19937& rng) {
    for (PixelYC& p : s.pixels) {
        const KeyColour& k = rng() % 2 ? TriggerKeys[rng() % 9] : ConfirmKeys[rng() % 11];
        auto jitter = [&] { return static_cast<int32_t>(rng() % 25) - 12; };
        // A braced list is evaluated left to right, so the three jitters, each -12 to 12, are
        // drawn in a fixed order.
        p = PixelYC{Clamp16(k.y + jitter()), Clamp16(k.cb + jitter()), Clamp16(k.cr + jitter())};
    }
}

}  // namespace

const std::vector<SceneKind>& AllSceneKinds() {
    static const std::vector<SceneKind> kinds = {SceneKind::Typical,    SceneKind::AllBlack, SceneKind::DenseType1,
                                                 SceneKind::DenseType3, SceneKind::FullBlur, SceneKind::NearKeys};
    return kinds;
}

// The benchmark names contain these strings and bench/frame_once.cpp matches its SCENE argument
// against them, so renaming one changes both.
const char* SceneName(SceneKind kind) {
    switch (kind) {
        case SceneKind::Typical: return "typical";
        case SceneKind::AllBlack: return "all_black";
        case SceneKind::DenseType1: return "dense_type1";
        case SceneKind::DenseType3: return "dense_type3";
        case SceneKind::FullBlur: return "full_blur";
        case SceneKind::NearKeys: return "near_keys_8_8";
    }
    return "?";
}

Scene MakeScene(SceneKind kind, int32_t w, int32_t h) {
    Scene s;
    s.name = SceneName(kind);
    s.w = w;
    s.h = h;
    s.max_w = w + 16;
    s.max_h = h + 8;
    s.pixels.assign(static_cast<size_t>(s.max_w) * s.max_h, PixelYC{0, 0, 0});
    for (int i = 0; i < SettingCount; ++i) s.settings[i] = kDefaults[i];
    // The seed is fixed and the C++ standard defines the output of mt19937, so a kind and size
    // give the same pixels on every run.
    std::mt19937 rng(12345);
    switch (kind) {
        case SceneKind::Typical:
            DrawTexture(s, rng);
            for (int i = 0; i < 20; ++i) {
                // A few in the name strip, the rest anywhere above the chat band.
                const bool in_strip = i % 5 == 0;
                // Needs w above 120 and h above 140, or the modulus is zero or wraps. With w 1920,
                // left is 10 to 1809, and the longest name, 99 columns, still ends inside the
                // frame.
                const int32_t left = in_strip ? 860 + static_cast<int32_t>(rng() % 300)
                                              : 10 + static_cast<int32_t>(rng() % static_cast<uint32_t>(w - 120));
                const int32_t top = in_strip ? 500 + static_cast<int32_t>(rng() % 8)
                                             : 10 + static_cast<int32_t>(rng() % static_cast<uint32_t>(h - 140));
                DrawName(s, left, top, 40 + static_cast<int32_t>(rng() % 60));
            }
            break;
        case SceneKind::AllBlack: break;
        case SceneKind::DenseType1:
        case SceneKind::DenseType3:
            DrawTexture(s, rng);
            DrawDenseText(s, rng);
            // Both kinds draw identical pixels from the same seed; this setting is their one
            // difference.
            s.settings[Type] = kind == SceneKind::DenseType1 ? 1 : 3;
            break;
        case SceneKind::FullBlur:
            DrawTexture(s, rng);
            s.settings[ChatX] = w;
            s.settings[ChatY] = 0;
            s.settings[Fill2] = 1;
            break;
        case SceneKind::NearKeys:
            DrawNearKeys(s, rng);
            s.settings[LumaTolerance] = 8;
            s.settings[ChromaTolerance] = 8;
            break;
    }
    return s;
}

// The record points into s.pixels, so the scene must outlive it and its vector must not be resized
// meanwhile.
FrameInfo SceneFrame(Scene& s, PixelYC* result) {
    FrameInfo frame{};
    frame.edit_image = s.pixels.data();
    frame.temp_image = result;
    frame.w = s.w;
    frame.h = s.h;
    frame.max_w = s.max_w;
    frame.max_h = s.max_h;
    return frame;
}
