// Subsampled detection's key classes on small hand-made chroma-subsampled pictures, the table
// classifier against the plain one, the detection choice, and the class-driven masking of the
// tool against the filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/detection_choice.h"
#include "cli/options.h"
#include "cli/sample_clip.h"
#include "masking/class_detection.h"
#include "masking/key_colours.h"
#include "names/band_workers.h"
#include "names/frame_masker.h"
#include "names/host_colour.h"
#include "names/subsampled_classes.h"

namespace {

Rgb KeyRgb(const KeyColour& k) {
    return YcToRgb(PixelYC{static_cast<int16_t>(k.y), static_cast<int16_t>(k.cb), static_cast<int16_t>(k.cr)});
}

// A picture of RGB colours coded as BT.601 limited range and subsampled by averaging each
// 2^shift_x x 2^shift_y block (blocks cut by the frame's edges average the pixels they hold), as
// an encoder's box filter does.
struct CodedPicture {
    int w, h, sx, sy;
    std::vector<uint8_t> luma, cb, cr;

    SubsampledPlanes Planes() const {
        return SubsampledPlanes{luma.data(), w, cb.data(), cr.data(), (w + (1 << sx) - 1) >> sx, w, h, sx, sy};
    }
};

uint8_t Code8(float v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5f)); }

CodedPicture Code(const std::vector<Rgb>& pixels, int w, int h, int sx, int sy) {
    CodedPicture p{w, h, sx, sy, {}, {}, {}};
    const int cw = (w + (1 << sx) - 1) >> sx, ch = (h + (1 << sy) - 1) >> sy;
    p.luma.resize(static_cast<size_t>(w) * h);
    p.cb.resize(static_cast<size_t>(cw) * ch);
    p.cr.resize(p.cb.size());
    std::vector<float> pb(pixels.size()), pr(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float r = pixels[i].r / 255.0f, g = pixels[i].g / 255.0f, b = pixels[i].b / 255.0f;
        const float y = 0.299f * r + 0.587f * g + 0.114f * b;
        p.luma[i] = Code8(16.0f + 219.0f * y);
        pb[i] = (b - y) / 1.772f;
        pr[i] = (r - y) / 1.402f;
    }
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            float sb = 0, sr = 0;
            int n = 0;
            for (int y = cy << sy; y < std::min(h, (cy + 1) << sy); ++y)
                for (int x = cx << sx; x < std::min(w, (cx + 1) << sx); ++x, ++n) {
                    sb += pb[static_cast<size_t>(y) * w + x];
                    sr += pr[static_cast<size_t>(y) * w + x];
                }
            p.cb[static_cast<size_t>(cy) * cw + cx] = Code8(128.0f + 224.0f * sb / static_cast<float>(n));
            p.cr[static_cast<size_t>(cy) * cw + cx] = Code8(128.0f + 224.0f * sr / static_cast<float>(n));
        }
    return p;
}

std::vector<uint8_t> Classes(const CodedPicture& p) {
    const CodedKeys keys = KeysInCoding(YuvCoding{});
    std::vector<uint8_t> classes(static_cast<size_t>(p.w) * p.h, 0xEE);
    SubsampledClassesPlain(p.Planes(), keys, SubsampledTolerancesFor(0, 0), classes.data(), p.w);
    return classes;
}

constexpr Rgb kGrass{60, 170, 90};  // a background far from every key

TEST(SubsampledClasses, KeysAreCodedAsTheFrameCodesTheirColours) {
    const CodedKeys limited = KeysInCoding(YuvCoding{});
    EXPECT_NEAR(limited.trigger[0].y, 16.0f, 0.01f);  // black
    EXPECT_NEAR(limited.trigger[0].cb, 128.0f, 0.01f);
    EXPECT_NEAR(limited.confirm[0].y, 235.0f, 0.01f);  // white
    const CodedKeys full = KeysInCoding(YuvCoding{0.2126f, 0.0722f, true});
    EXPECT_NEAR(full.trigger[0].y, 0.0f, 0.01f);
    EXPECT_NEAR(full.confirm[0].y, 255.0f, 0.01f);
    EXPECT_NEAR(full.confirm[0].cr, 128.0f, 0.01f);
}

// Name text as the game draws it: letters in a confirm key, a one-pixel outline in a trigger key
// around them (every pixel next to a letter pixel), `background` elsewhere. Letter pixels are the
// '#' of `rows`, drawn from (left, top).
std::vector<Rgb> DrawName(int w, int h, const std::vector<std::string>& rows, int left, int top, Rgb letter,
                          Rgb outline, Rgb background) {
    std::vector<int> kind(static_cast<size_t>(w) * h, 0);  // 0 background, 1 outline, 2 letter
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == '#')
                kind[static_cast<size_t>(top + static_cast<int>(r)) * w + left + static_cast<int>(c)] = 2;
    std::vector<Rgb> pixels(kind.size(), background);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (kind[static_cast<size_t>(y) * w + x] == 2) {
                pixels[static_cast<size_t>(y) * w + x] = letter;
                continue;
            }
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && kind[static_cast<size_t>(ny) * w + nx] == 2)
                        pixels[static_cast<size_t>(y) * w + x] = outline;
                }
        }
    return pixels;
}

// Whether some letter pixel with the confirm class touches a pixel with the trigger class: what
// makes a hit.
bool MakesAHit(const std::vector<uint8_t>& classes, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!(classes[static_cast<size_t>(y) * w + x] & kCountsAsConfirm)) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h &&
                        (classes[static_cast<size_t>(ny) * w + nx] & kCountsAsTrigger))
                        return true;
                }
        }
    return false;
}

// The key pairs whose lumas lie apart, as names are mostly drawn: light letters, dark outline.
struct KeyPair {
    int confirm, trigger;
};
constexpr KeyPair kContrastingPairs[] = {{0, 0}, {3, 1}, {5, 4}, {6, 6}, {2, 2}, {0, 1}, {3, 0}, {7, 2}};

// A one-pixel stroke at each of the two columns and rows of a 2 x 2 block: each letter pixel shares
// its block with outline pixels, and counts as the confirm key, those outline pixels as the trigger
// key; the background counts as neither.
TEST(SubsampledClasses, OnePixelStrokesKeepTheirClassesInEveryBlockPlace) {
    const std::vector<std::string> vertical = {"#", "#", "#", "#"}, horizontal = {"####"};
    for (const KeyPair& pair : kContrastingPairs)
        for (const auto* stroke : {&vertical, &horizontal})
            for (int place = 0; place < 4; ++place) {
                SCOPED_TRACE(testing::Message() << "confirm " << pair.confirm << " on trigger " << pair.trigger
                                                << (stroke == &vertical ? ", vertical" : ", horizontal")
                                                << " stroke at block place " << place);
                constexpr int w = 12, h = 12;
                const int left = 4 + place % 2, top = 4 + place / 2;
                const std::vector<Rgb> pixels = DrawName(w, h, *stroke, left, top, KeyRgb(ConfirmKeys[pair.confirm]),
                                                         KeyRgb(TriggerKeys[pair.trigger]), kGrass);
                const std::vector<uint8_t> classes = Classes(Code(pixels, w, h, 1, 1));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const size_t at = static_cast<size_t>(y) * w + x;
                        const Rgb c = pixels[at];
                        const bool letter = c.r == KeyRgb(ConfirmKeys[pair.confirm]).r &&
                                            c.g == KeyRgb(ConfirmKeys[pair.confirm]).g &&
                                            c.b == KeyRgb(ConfirmKeys[pair.confirm]).b;
                        const bool grass = c.r == kGrass.r && c.g == kGrass.g && c.b == kGrass.b;
                        if (letter) {
                            EXPECT_TRUE(classes[at] & kCountsAsConfirm) << x << "," << y;
                        }
                        if (grass) {
                            EXPECT_EQ(classes[at], 0) << x << "," << y;
                        }
                    }
                EXPECT_TRUE(MakesAHit(classes, w, h));
            }
}

// Surfaces of the two keys of a pair meeting at an edge give no confirm pixel: their runs are
// longer than any letter's stroke. (A surface of a key both tables hold is each pixel's own
// trigger, as in the filter, and is left out here.)
TEST(SubsampledClasses, SurfacesMeetingAtAnEdgeAreNotText) {
    constexpr KeyPair kPairs[] = {{0, 0}, {3, 1}, {5, 4}, {6, 1}, {2, 2}, {0, 1}, {3, 0}, {7, 2}};
    for (const KeyPair& pair : kPairs) {
        SCOPED_TRACE(testing::Message() << "confirm " << pair.confirm << " on trigger " << pair.trigger);
        constexpr int w = 16, h = 8;
        std::vector<Rgb> pixels(static_cast<size_t>(w) * h, KeyRgb(TriggerKeys[pair.trigger]));
        for (int y = 0; y < h; ++y)
            for (int x = 7; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = KeyRgb(ConfirmKeys[pair.confirm]);
        const std::vector<uint8_t> classes = Classes(Code(pixels, w, h, 1, 1));
        for (uint8_t c : classes) EXPECT_FALSE(c & kCountsAsConfirm);
        EXPECT_FALSE(MakesAHit(classes, w, h));
    }
}

// Keys of nearly one luma (a key outlined in itself, dark teal and brown) cannot be told apart by
// luma: in chroma-subsampled frames their text counts where it is a run no wider than a stroke and
// its outline, and a surface of them does not count at all.
TEST(SubsampledClasses, KeysOfNearlyOneLumaCountOnlyAsNarrowRuns) {
    constexpr KeyPair kPairs[] = {{10, 8}, {8, 6}, {9, 7}, {8, 8}, {10, 6}};  // brown, dark teal, mid grey
    for (const KeyPair& pair : kPairs) {
        SCOPED_TRACE(testing::Message() << "confirm " << pair.confirm << " on trigger " << pair.trigger);
        const Rgb letter = KeyRgb(ConfirmKeys[pair.confirm]), outline = KeyRgb(TriggerKeys[pair.trigger]);
        constexpr int w = 16, h = 12;
        // A one-pixel "T" with its outline, on a ground whose luma no key of the pair has (kGrass
        // has mid grey's).
        constexpr Rgb kSand{225, 215, 140};
        const std::vector<Rgb> text =
            DrawName(w, h, {"#####", "..#..", "..#..", "..#.."}, 4, 3, letter, outline, kSand);
        const std::vector<uint8_t> text_classes = Classes(Code(text, w, h, 1, 1));
        EXPECT_TRUE(MakesAHit(text_classes, w, h));
        // A surface of the two, in a checkerboard of 2 x 2 cells: every block a mix of both.
        std::vector<Rgb> surface(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                surface[static_cast<size_t>(y) * w + x] = ((x / 2 + y / 2) % 2) ? letter : outline;
        const std::vector<uint8_t> surface_classes = Classes(Code(surface, w, h, 1, 1));
        EXPECT_FALSE(MakesAHit(surface_classes, w, h));
        // Where each pixel has its own chroma, a surface of these keys (each held by both tables)
        // counts as the filter counts it: every pixel of a key is its neighbours' trigger.
        EXPECT_TRUE(MakesAHit(Classes(Code(surface, w, h, 0, 0)), w, h));
    }
}

// Grain on a surface whose lumas lie between a letter key's and an outline key's fits both keys'
// windows, but in small steps: a stroke counts only where its outline keeps most of the keys'
// luma contrast against the letter.
TEST(SubsampledClasses, StrokesKeepMostOfTheKeysContrast) {
    struct Case {
        int confirm, trigger;
        int letter_step, outline_step;  // RGB steps added to every channel of the keys' colours
        bool counts;
    };
    const Case cases[] = {
        {1, 7, 0, 0, true},     // slate blue-grey on mid grey, the keys themselves
        {1, 7, 2, -2, true},    // both a few steps towards each other
        {1, 7, 9, -9, false},   // each within its key's luma window, but 4/5 of the contrast gone
        {0, 1, -10, 10, true},  // white on dark blue: far apart even so
        {3, 0, 0, 0, true},     // light orange on black
    };
    const auto shifted = [](Rgb c, int step) {
        const auto channel = [step](uint8_t v) { return static_cast<uint8_t>(std::clamp(v + step, 0, 255)); };
        return Rgb{channel(c.r), channel(c.g), channel(c.b)};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "confirm " << c.confirm << " on trigger " << c.trigger << ", steps "
                                        << c.letter_step << " / " << c.outline_step);
        constexpr int w = 14, h = 12;
        const std::vector<Rgb> pixels =
            DrawName(w, h, {"#.#", "#.#", "###", "#.#"}, 5, 4, shifted(KeyRgb(ConfirmKeys[c.confirm]), c.letter_step),
                     shifted(KeyRgb(TriggerKeys[c.trigger]), c.outline_step), kGrass);
        EXPECT_EQ(MakesAHit(Classes(Code(pixels, w, h, 1, 1)), w, h), c.counts);
    }
}

// What must not count: colours that no mix of two keys gives.
TEST(SubsampledClasses, ColoursNoKeyMixExplainsDoNotCount) {
    struct Example {
        const char* what;
        Rgb letter, outline;
    };
    const Example examples[] = {
        {"grass on grass", kGrass, kGrass},
        {"deep blue on black", Rgb{40, 40, 255}, Rgb{0, 0, 0}},
        {"saturated red on dark blue", Rgb{230, 20, 20}, KeyRgb(TriggerKeys[1])},
        {"white on saturated green", Rgb{255, 255, 255}, Rgb{0, 120, 0}},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        constexpr int w = 12, h = 10;
        const std::vector<Rgb> pixels = DrawName(w, h, {"#.#", "###", "#.#"}, 4, 3, e.letter, e.outline, kGrass);
        const std::vector<uint8_t> classes = Classes(Code(pixels, w, h, 1, 1));
        EXPECT_FALSE(MakesAHit(classes, w, h));
        for (uint8_t c : classes) EXPECT_FALSE(c & kCountsAsConfirm);
    }
}

// Odd sizes and the frame's edges: a letter pixel one column from the last, in a frame of outline,
// keeps its class in every subsampling, with blocks cut short by the last column and row.
TEST(SubsampledClasses, OddSizesAndFrameEdges) {
    const int shifts[][2] = {{1, 1}, {1, 0}, {0, 1}, {2, 0}, {2, 2}, {0, 0}};
    for (const auto& s : shifts)
        for (int w : {3, 5, 7})
            for (int h : {3, 5}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " shifts " << s[0] << "," << s[1]);
                std::vector<Rgb> pixels(static_cast<size_t>(w) * h, KeyRgb(TriggerKeys[1]));
                const size_t letter = static_cast<size_t>(h - 2) * w + w - 2;
                pixels[letter] = KeyRgb(ConfirmKeys[3]);  // light orange on dark blue
                const std::vector<uint8_t> classes = Classes(Code(pixels, w, h, s[0], s[1]));
                EXPECT_TRUE(classes[letter] & kCountsAsConfirm);
                EXPECT_TRUE(MakesAHit(classes, w, h));
            }
}

TEST(SubsampledClasses, TableClassifierGivesThePlainClassesBitForBit) {
    std::mt19937 rng(4);
    const YuvCoding codings[] = {YuvCoding{}, YuvCoding{0.2126f, 0.0722f, false}, YuvCoding{0.299f, 0.114f, true}};
    const SubsampledTolerances tolerances[] = {SubsampledTolerancesFor(0, 0), SubsampledTolerancesFor(64, 200),
                                               SubsampledTolerancesFor(500, 0)};
    BandWorkers workers(3);
    // Values near the coded keys, so the tables' edges are crossed often, and random ones.
    for (int round = 0; round < 27; ++round) {
        const YuvCoding coding = codings[round % 3];
        const CodedKeys keys = KeysInCoding(coding);
        const SubsampledTolerances t = tolerances[(round / 3) % 3];
        const SubsampledClassifier classifier(keys, t);
        const int sx = static_cast<int>(rng() % 3), sy = static_cast<int>(rng() % 2);
        const int w = 1 + static_cast<int>(rng() % 37), h = 1 + static_cast<int>(rng() % 9);
        const int cw = (w + (1 << sx) - 1) >> sx, ch = (h + (1 << sy) - 1) >> sy;
        const int luma_stride = w + static_cast<int>(rng() % 5), chroma_stride = cw + static_cast<int>(rng() % 5);
        auto near_key = [&](int channel) -> uint8_t {
            const CodedKey& k = rng() % 2 ? keys.trigger[rng() % 9] : keys.confirm[rng() % 11];
            const float v = channel == 0 ? k.y : channel == 1 ? k.cb : k.cr;
            if (rng() % 4 == 0) return static_cast<uint8_t>(rng());
            return Code8(v + static_cast<float>(static_cast<int>(rng() % 61) - 30));
        };
        std::vector<uint8_t> luma(static_cast<size_t>(luma_stride) * h), cb(static_cast<size_t>(chroma_stride) * ch),
            cr(cb.size());
        for (uint8_t& v : luma) v = near_key(0);
        for (size_t i = 0; i < cb.size(); ++i) {
            cb[i] = near_key(1);
            cr[i] = near_key(2);
        }
        const SubsampledPlanes planes{luma.data(), luma_stride, cb.data(), cr.data(), chroma_stride, w, h, sx, sy};
        std::vector<uint8_t> plain(static_cast<size_t>(w) * h, 0xEE), fast(plain.size(), 0xDD);
        SubsampledClassesPlain(planes, keys, t, plain.data(), w);
        classifier.Classify(planes, fast.data(), w);
        ASSERT_EQ(plain, fast) << "round " << round << ": " << w << "x" << h << " shifts " << sx << "," << sy;
        // In bands of whole block rows on several threads, as a frame is classified.
        std::vector<uint8_t> banded(plain.size(), 0xCC);
        const int band_rows = (1 + static_cast<int>(rng() % 3)) << sy;
        workers.Run((h + band_rows - 1) / band_rows, [&](int band) {
            classifier.ClassifyRows(planes, banded.data(), w, band * band_rows, std::min(h, (band + 1) * band_rows));
        });
        ASSERT_EQ(plain, banded) << "round " << round << ": bands of " << band_rows << " rows";
    }
    // Every luma and chroma value once, through the tables' every entry.
    const CodedKeys keys = KeysInCoding(YuvCoding{});
    const SubsampledTolerances t = SubsampledTolerancesFor(0, 0);
    const SubsampledClassifier classifier(keys, t);
    std::vector<uint8_t> luma(256 * 256), cb(256 * 256), cr(256 * 256);
    for (int i = 0; i < 256 * 256; ++i) {
        luma[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
        cb[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 256);
        cr[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 256);
    }
    const SubsampledPlanes planes{luma.data(), 256, cb.data(), cr.data(), 256, 256, 256, 0, 0};
    std::vector<uint8_t> plain(256 * 256), fast(256 * 256);
    SubsampledClassesPlain(planes, keys, t, plain.data(), 256);
    classifier.Classify(planes, fast.data(), 256);
    EXPECT_EQ(plain, fast);
}

TEST(DetectionChoice, AutoFollowsTheChromaLayout) {
    struct Example {
        AVPixelFormat format;
        DetectMode mode;
        bool subsampled, learned;
        const char* line;
    };
    const Example examples[] = {
        {AV_PIX_FMT_YUV420P, DetectMode::Auto, true, true, "4:2:0 input: subsampled detection"},
        {AV_PIX_FMT_NV12, DetectMode::Auto, true, true, "4:2:0 input: subsampled detection"},
        {AV_PIX_FMT_YUVJ420P, DetectMode::Auto, true, true, "4:2:0 input: subsampled detection"},
        {AV_PIX_FMT_YUV420P10LE, DetectMode::Auto, true, true, "4:2:0 input: subsampled detection"},
        {AV_PIX_FMT_YUV422P, DetectMode::Auto, true, true, "4:2:2 input: subsampled detection"},
        {AV_PIX_FMT_YUV411P, DetectMode::Auto, true, true, "4:1:1 input: subsampled detection"},
        {AV_PIX_FMT_YUV440P, DetectMode::Auto, true, true, "4:4:0 input: subsampled detection"},
        {AV_PIX_FMT_YUV444P, DetectMode::Auto, false, false, "4:4:4 input: exact detection"},
        {AV_PIX_FMT_RGB24, DetectMode::Auto, false, false, "RGB input: exact detection"},
        {AV_PIX_FMT_GBRP, DetectMode::Auto, false, false, "RGB input: exact detection"},
        {AV_PIX_FMT_GRAY8, DetectMode::Auto, false, false, "grey input: exact detection"},
        {AV_PIX_FMT_YUV420P, DetectMode::Exact, false, false, "4:2:0 input: exact detection (--detect exact)"},
        {AV_PIX_FMT_RGB24, DetectMode::Subsampled, true, true, "RGB input: subsampled detection (--detect subsampled)"},
        {AV_PIX_FMT_YUV420P, DetectMode::SubsampledKeys, true, false,
         "4:2:0 input: subsampled key-colour detection (--detect subsampled-keys)"},
    };
    for (const Example& e : examples) {
        const DetectionChoice choice = ChooseDetection(e.mode, e.format);
        EXPECT_EQ(choice.subsampled, e.subsampled) << e.line;
        EXPECT_EQ(choice.learned, e.learned) << e.line;
        EXPECT_EQ(choice.line, e.line);
    }
}

TEST(DetectionChoice, DetectOptionIsParsed) {
    EXPECT_EQ(ParseArguments({"in.mp4", "-o", "out.mp4"}).detect, DetectMode::Auto);
    EXPECT_EQ(ParseArguments({"in.mp4", "-o", "out.mp4", "--detect", "exact"}).detect, DetectMode::Exact);
    EXPECT_EQ(ParseArguments({"in.mp4", "-o", "out.mp4", "--detect=subsampled"}).detect, DetectMode::Subsampled);
    EXPECT_EQ(ParseArguments({"in.mp4", "-o", "out.mp4", "--detect", "subsampled-keys"}).detect,
              DetectMode::SubsampledKeys);
    EXPECT_EQ(ParseArguments({"in.mp4", "-o", "out.mp4", "--detect", "auto"}).detect, DetectMode::Auto);
    EXPECT_THROW(ParseArguments({"in.mp4", "-o", "out.mp4", "--detect", "fuzzy"}), UsageError);
    EXPECT_THROW(ParseArguments({"in.mp4", "-o", "out.mp4", "--detect"}), UsageError);
}

// The tool's class-driven masking, given the classes of exact detection, writes the bytes the
// filter's own frame callback writes.
TEST(SubsampledClasses, MaskingOnExactClassesIsTheFiltersMasking) {
    constexpr int w = 320, h = 180;
    SettingArray settings = DefaultSettingValues();
    settings[ChatX] = 60;
    settings[ChatY] = 150;
    settings[NameFieldX] = 100;
    settings[NameFieldY] = 100;
    for (int type = 1; type <= 3; ++type)
        for (int index : {0, 7}) {
            settings[Type] = type;
            const std::vector<uint8_t> drawn = DrawSampleFrame(index, w, h);
            std::vector<uint8_t> by_filter = drawn, by_classes = drawn;
            FrameMasker filter(w, h, settings), classes_masker(w, h, settings);
            const int64_t filter_changed = filter.Mask(by_filter.data(), w * 3);

            classes_masker.ConvertRows(by_classes.data(), w * 3, 0, h);
            std::vector<PixelYC> yc(classes_masker.input_yc(), classes_masker.input_yc() + w * h);
            FrameInfo frame{};
            frame.edit_image = yc.data();
            frame.w = frame.max_w = w;
            frame.h = frame.max_h = h;
            std::vector<uint8_t> classes(static_cast<size_t>(w) * h);
            ExactKeyClasses(frame, Tolerances{settings[LumaTolerance], settings[ChromaTolerance]}, classes.data(), w);
            const int64_t classes_changed =
                classes_masker.MaskConvertedOnClasses(by_classes.data(), w * 3, classes.data());
            EXPECT_GT(filter_changed, 1000) << "type " << type;
            EXPECT_EQ(classes_changed, filter_changed) << "type " << type;
            EXPECT_EQ(by_classes, by_filter) << "type " << type;
        }
}

}  // namespace
