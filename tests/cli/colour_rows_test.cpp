// The fast row conversions against the host's formula, and the frame masker's record of what
// changed against the pixels it wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "cli/sample_clip.h"
#include "masking/cpu_features.h"
#include "masking/fill_colour.h"
#include "masking/mark_codes.h"
#include "names/frame_masker.h"
#include "names/host_colour.h"
#include "names/host_colour_rows.h"
#include "tests/names/host_formula.h"

namespace {

bool Same(PixelYC a, PixelYC b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// Each selection of rows the build can make, when the processor can run it.
class ColourRows : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        if ((GetParam() & CpuFeatures()) != GetParam()) GTEST_SKIP() << "the processor lacks these instructions";
        rows_ = SelectHostColourRows(GetParam());
    }
    HostColourRows rows_{};
};

TEST_P(ColourRows, EveryColourGivesTheFormula) {
    // Rows of 4096 colours: one red value, sixteen green values, every blue value.
    constexpr int kWidth = 4096;
    std::vector<uint8_t> rgb(3 * kWidth);
    std::vector<PixelYC> out(kWidth);
    int64_t mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g0 = 0; g0 < 256; g0 += 16) {
            for (int i = 0; i < kWidth; ++i) {
                rgb[3 * i] = static_cast<uint8_t>(r);
                rgb[3 * i + 1] = static_cast<uint8_t>(g0 + i / 256);
                rgb[3 * i + 2] = static_cast<uint8_t>(i % 256);
            }
            rows_.rgb_to_yc(rgb.data(), out.data(), kWidth);
            for (int i = 0; i < kWidth; ++i) {
                const PixelYC want = HostFormula(r, g0 + i / 256, i % 256);
                if (!Same(out[i], want) && mismatches++ < 5)
                    ADD_FAILURE() << rows_.name << ": colour " << r << "," << g0 + i / 256 << "," << i % 256 << " gave "
                                  << out[i].y << "," << out[i].cb << "," << out[i].cr << ", want " << want.y << ","
                                  << want.cb << "," << want.cr;
            }
        }
    EXPECT_EQ(mismatches, 0);
}

// Every width from 0 up past a few vector steps, from input addresses of every alignment, with
// the input held in a buffer of exactly its size (so a sanitized build sees any read past it)
// and guard pixels after the output that must stay untouched.
TEST_P(ColourRows, AnyWidthAndAlignmentWritesExactlyTheRow) {
    std::mt19937 random(7);
    const uint8_t edges[] = {0, 1, 127, 128, 254, 255};
    constexpr int kGuard = 8;
    const PixelYC guard{-12345, 23456, -3456};
    for (int width = 0; width <= 70; ++width)
        for (int offset = 0; offset < 4; ++offset) {
            std::vector<uint8_t> input(static_cast<size_t>(offset + 3 * width));
            for (size_t i = 0; i < input.size(); ++i)
                input[i] = random() % 3 == 0 ? edges[random() % 6] : static_cast<uint8_t>(random());
            const uint8_t* rgb = input.data() + offset;
            std::vector<PixelYC> out(static_cast<size_t>(width + kGuard), guard);
            rows_.rgb_to_yc(rgb, out.data(), width);
            for (int x = 0; x < width; ++x)
                ASSERT_TRUE(Same(out[x], HostFormula(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2])))
                    << rows_.name << ": width " << width << ", offset " << offset << ", pixel " << x;
            for (int x = width; x < width + kGuard; ++x)
                ASSERT_TRUE(Same(out[x], guard)) << rows_.name << ": width " << width << " wrote pixel " << x;
        }
}

INSTANTIATE_TEST_SUITE_P(Selections, ColourRows, testing::Values(0u, uint32_t{CpuAvx2}),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return std::string(info.param & CpuAvx2 ? "Avx2" : "Plain");
                         });

// The best selection is one of the two, and the one the processor can run.
TEST(ColourRowsSelection, BestRunsOnThisProcessor) {
    const HostColourRows best = BestHostColourRows();
    const HostColourRows expected = SelectHostColourRows(CpuFeatures());
    EXPECT_EQ(best.rgb_to_yc, expected.rgb_to_yc);
    EXPECT_EQ(best.write_back, expected.write_back);
    EXPECT_EQ(SelectHostColourRows(0).rgb_to_yc, &RgbRowToYc);
    EXPECT_EQ(SelectHostColourRows(0).write_back, &YcRowWriteBack);
}

// A write-back against its definition, pixel by pixel: rows of every width up to `widest` with
// no change, one changed pixel at each place (whole, or in its first or last byte only),
// scattered changes, a run of changes, and every pixel changed; each row in a buffer of exactly
// its size.
void ExpectWriteBackByDefinition(decltype(&YcRowWriteBack) write_back, const char* name, int widest) {
    std::mt19937 random(5);
    auto random_pixel = [&] {
        return PixelYC{static_cast<int16_t>(random()), static_cast<int16_t>(random()), static_cast<int16_t>(random())};
    };
    for (int width = 0; width <= widest; ++width) {
        std::vector<std::vector<PixelYC>> afters;
        std::vector<PixelYC> before(static_cast<size_t>(width));
        for (auto& p : before) p = random_pixel();
        afters.push_back(before);
        for (int x = 0; x < width; ++x) {
            afters.push_back(before);
            afters.back()[x] = random_pixel();
            // Only the first byte of the pixel, or only its last.
            afters.push_back(before);
            afters.back()[x].y = static_cast<int16_t>(afters.back()[x].y ^ 1);
            afters.push_back(before);
            afters.back()[x].cr = static_cast<int16_t>(afters.back()[x].cr ^ 0x100);
        }
        afters.push_back(before);
        for (auto& p : afters.back())
            if (random() % 7 == 0) p = random_pixel();
        afters.push_back(before);
        for (int x = width / 3; x < 2 * width / 3; ++x) afters.back()[x] = random_pixel();
        afters.push_back(before);
        for (auto& p : afters.back()) p.y = static_cast<int16_t>(p.y + 1);
        for (const auto& after : afters) {
            std::vector<uint8_t> rgb(3 * static_cast<size_t>(width)), marks(static_cast<size_t>(width), 7);
            for (auto& v : rgb) v = static_cast<uint8_t>(random());
            std::vector<uint8_t> expected_rgb = rgb;
            RowChange expected{0, 0, 0};
            for (int x = 0; x < width; ++x) {
                const PixelYC a = before[x], b = after[x];
                if (a.y == b.y && a.cb == b.cb && a.cr == b.cr) continue;
                const Rgb c = YcToRgb(b);
                expected_rgb[3 * x] = c.r, expected_rgb[3 * x + 1] = c.g, expected_rgb[3 * x + 2] = c.b;
                if (expected.count++ == 0) expected.first = x;
                expected.end = x + 1;
            }
            const RowChange got = write_back(before.data(), after.data(), rgb.data(), marks.data(), width);
            ASSERT_EQ(got.count, expected.count) << name << ": width " << width;
            ASSERT_EQ(got.first, expected.first) << name << ": width " << width;
            ASSERT_EQ(got.end, expected.end) << name << ": width " << width;
            ASSERT_EQ(rgb, expected_rgb) << name << ": width " << width;
            for (int x = 0; x < width; ++x) {
                const bool differs =
                    before[x].y != after[x].y || before[x].cb != after[x].cb || before[x].cr != after[x].cr;
                ASSERT_EQ(marks[x], differs ? 1 : 0) << name << ": width " << width << ", pixel " << x;
            }
            // Without marks to keep, the same pixels and figures.
            std::vector<uint8_t> again(rgb.size());
            std::copy(expected_rgb.begin(), expected_rgb.end(), again.begin());
            const RowChange unmarked = write_back(before.data(), after.data(), again.data(), nullptr, width);
            ASSERT_EQ(unmarked.count, expected.count) << name << ": width " << width;
            ASSERT_EQ(again, expected_rgb) << name << ": width " << width;
        }
    }
}

TEST(RowWriteBack, MatchesThePixelByPixelDefinition) { ExpectWriteBackByDefinition(YcRowWriteBack, "plain", 70); }

// Every selection's write-back, over widths of a few long runs.
TEST_P(ColourRows, WriteBackMatchesThePixelByPixelDefinition) {
    ExpectWriteBackByDefinition(rows_.write_back, rows_.name, 150);
}

// A chat band filled with dark blue and name fills in black: colours whose RGB maps onto them
// exactly, so a pixel's YC changes exactly when its RGB bytes do, and the masker's record can be
// checked against the bytes. Frames in turn change the band, leave it (or parts of it) as it
// is, and change it again, so a record left from an earlier frame would show.
TEST(FrameMaskerRecord, MarksExactlyThePixelsItRewrote) {
    constexpr int kWidth = 101, kHeight = 67, kStride = 3 * kWidth + 5;
    constexpr int kBandWidth = 30, kBandTop = 40;
    SettingArray settings{};
    settings[ChatX] = kBandWidth;
    settings[ChatY] = kBandTop;
    settings[NameFieldX] = 2000;
    settings[NameFieldY] = 2000;
    settings[Type] = 1;
    settings[Fill1] = Black;
    settings[Fill2] = DarkBlue;
    FrameMasker masker(kWidth, kHeight, settings);
    const Rgb blue = YcToRgb(FillColour(DarkBlue));

    std::mt19937 random(11);
    // What each frame holds in the band before masking: noise, or dark blue already.
    enum BandBefore { Noise, AllBlue, BlueLeftPart, BlueSomeRows };
    for (const BandBefore band : {Noise, AllBlue, Noise, BlueLeftPart, BlueSomeRows, AllBlue}) {
        std::vector<uint8_t> rgb(static_cast<size_t>(kStride) * kHeight);
        for (auto& v : rgb) v = static_cast<uint8_t>(random());
        for (int y = kBandTop; y < kHeight; ++y)
            for (int x = 0; x < kBandWidth; ++x) {
                const bool blue_here =
                    band == AllBlue || (band == BlueLeftPart && x < 13 + y % 5) || (band == BlueSomeRows && y % 3 != 0);
                if (!blue_here) continue;
                uint8_t* p = &rgb[static_cast<size_t>(y) * kStride + 3 * x];
                p[0] = blue.r, p[1] = blue.g, p[2] = blue.b;
            }
        const std::vector<uint8_t> before = rgb;
        const int64_t count = masker.Mask(rgb.data(), kStride);

        int64_t expected_count = 0;
        int first_row = 0, end_row = 0;
        for (int y = 0; y < kHeight; ++y) {
            int first = kWidth, end = 0;
            for (int x = 0; x < kWidth; ++x) {
                const size_t at = static_cast<size_t>(y) * kStride + 3 * x;
                const bool differs =
                    rgb[at] != before[at] || rgb[at + 1] != before[at + 1] || rgb[at + 2] != before[at + 2];
                ASSERT_EQ(masker.changed()[static_cast<size_t>(y) * kWidth + x], differs ? 1 : 0)
                    << "frame kind " << band << ", pixel " << x << "," << y;
                if (!differs) continue;
                ++expected_count;
                first = std::min(first, x);
                end = x + 1;
            }
            if (end > 0) {
                EXPECT_EQ(masker.first_changed_column(y), first) << "row " << y;
                EXPECT_EQ(masker.end_changed_column(y), end) << "row " << y;
                if (first_row == end_row) first_row = y;
                end_row = y + 1;
            } else {
                EXPECT_EQ(masker.first_changed_column(y), masker.end_changed_column(y)) << "row " << y;
            }
        }
        EXPECT_EQ(count, expected_count) << "frame kind " << band;
        EXPECT_EQ(masker.first_changed_row(), first_row) << "frame kind " << band;
        EXPECT_EQ(masker.end_changed_row(), end_row) << "frame kind " << band;
        if (band == Noise) {
            EXPECT_GT(count, 0);
        }
        if (band == AllBlue) {
            EXPECT_EQ(count, 0);
        }
    }
}

// Masking that keeps the codes of what was found runs the passes on the masker's own maps rather
// than through the frame callback: the pixels and the record of changes are the same either way,
// and the codes show hits where the detection found names.
TEST(FrameMaskerRecord, KeepingTheFoundCodesChangesNoPixel) {
    constexpr int kWidth = 320, kHeight = 200;
    std::mt19937 random(5);
    for (int frame = 0; frame < 6; ++frame) {
        SettingArray settings{};
        settings[ChatX] = static_cast<int32_t>(random() % 120);
        settings[ChatY] = 120 + static_cast<int32_t>(random() % 90);
        settings[NameFieldX] = static_cast<int32_t>(random() % 100);
        settings[NameFieldY] = static_cast<int32_t>(random() % 120);
        settings[Type] = 1 + frame % 3;
        settings[Fill1] = 1 + static_cast<int32_t>(random() % 5);
        settings[Fill2] = 1 + static_cast<int32_t>(random() % 5);
        settings[LumaTolerance] = static_cast<int32_t>(random() % 40);
        settings[ChromaTolerance] = static_cast<int32_t>(random() % 40);
        const std::vector<uint8_t> drawn = DrawSampleFrame(frame, kWidth, kHeight);
        std::vector<uint8_t> plain = drawn, kept = drawn;
        FrameMasker plain_masker(kWidth, kHeight, settings), keeping_masker(kWidth, kHeight, settings);
        FoundCodes codes;
        const int64_t plain_count = plain_masker.Mask(plain.data(), kWidth * 3);
        const int64_t kept_count = keeping_masker.Mask(kept.data(), kWidth * 3, &codes);
        EXPECT_EQ(kept_count, plain_count) << "frame " << frame;
        EXPECT_EQ(kept, plain) << "frame " << frame;
        EXPECT_EQ(0,
                  std::memcmp(keeping_masker.changed(), plain_masker.changed(), static_cast<size_t>(kWidth) * kHeight));
        ASSERT_EQ(codes.found.size(), static_cast<size_t>(kWidth) * kHeight);
        ASSERT_EQ(codes.painted.size(), codes.found.size());
        // Wherever a name pixel was painted over, the painting saw a code there.
        int64_t hits = 0;
        for (size_t i = 0; i < codes.found.size(); ++i) hits += codes.found[i] == MarkHit;
        if (frame < 3) {
            EXPECT_GT(hits, 0) << "frame " << frame << " holds names in the strip";
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t at = static_cast<size_t>(y) * kWidth + x;
                if (plain_masker.changed()[at]) {
                    EXPECT_NE(codes.painted[at], 0) << x << "," << y;
                }
            }
    }
}

}  // namespace
