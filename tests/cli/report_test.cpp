// What a run tells its user and how the positions fit other frame sizes: the scaled layout, the
// warnings and the summary, the progress line at any width, and the preview's frame, scale and
// note on pending blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include "cli/media/codec_choice.h"
#include "cli/media/failure.h"
#include "cli/media/ffmpeg.h"
#include "cli/media/png_file.h"
#include "cli/panel_shrink.h"
#include "cli/pending_note.h"
#include "cli/preview.h"
#include "cli/preview_frame.h"
#include "cli/progress.h"
#include "cli/run_report.h"
#include "cli/sample_clip.h"
#include "masking/fill_colour.h"
#include "masking/layout_scale.h"
#include "masking/mark_codes.h"
#include "names/frame_masker.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Taking the first list by value leaves the caller's own list untouched, so a shared list such as
// kSmallFrameSettings can be passed again and again and calls can be nested. The second list goes
// last, which matters for command lines where ffmpeg reads options as belonging to the output path
// after them.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A line counts once its newline has been seen, so a tail without one is dropped: "a\nb" gives
// just "a". Empty lines are kept. Tests that count lines therefore count finished messages.
std::vector<std::string> StderrLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Counts exact matches in packed RGB with three bytes a pixel and no padding between rows. The
// columns run from x0 up to but not including x1, and a negative x1 means the frame's width, since
// a default argument cannot refer to the frame.
size_t CountColour(const RgbFrame& f, MapColour c, int x0 = 0, int x1 = -1) {
    if (x1 < 0) x1 = f.width;
    size_t n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = x0; x < x1; ++x) {
            // The row is widened to size_t before the multiplication, so the whole offset is
            // computed at that width and not in int.
            const uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
            n += p[0] == c.r && p[1] == c.g && p[2] == c.b;
        }
    return n;
}

// --- the layout on other frame sizes ---

TEST(Layout, DefaultsOnTheCommonLargerFrames) {
    // The first four expected values are ChatX, ChatY, NameFieldX and NameFieldY; the other five
    // are not positions and must come through scaling unchanged.
    struct Case {
        FrameSize to;
        SettingArray expected;
    };
    const SettingArray defaults = DefaultSettingValues();
    // From the defaults 170, 595, 853, 496 at a factor of 1.5: 170 becomes 255, 595 becomes 892.5
    // and is cut to 892, and 853 becomes 1279.5 and is cut to 1279. The strip is scaled about its
    // middle because its 20 rows do not grow: (496 + 9.5) * 1.5 - 9.5 = 748.75, cut to 748.
    const Case cases[] = {
        {{1280, 720}, defaults},
        {{1920, 1080}, {255, 892, 1279, 748, 3, 1, 2, 0, 0}},
        {{3840, 2160}, {510, 1785, 2559, 1507, 3, 1, 2, 0, 0}},
        {{640, 360}, {85, 297, 426, 243, 3, 1, 2, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaledLayout(defaults, kDefaultLayout, c.to), c.expected) << FrameSizeText(c.to);
}

// On random sizes and positions: the band reaches at least as far right and as high as the exact
// scaled band, the strip's left column is no further right than the exact one, its middle row is
// within a row of the exact middle, and the same size in and out changes nothing.
TEST(Layout, ScaledPositionsCoverTheExactScaledPlaces) {
    // The fixed seed makes the same 20000 cases come up on each run with a given standard library,
    // so a failure can be repeated. The message in `where` gives the two sizes.
    std::mt19937 random(19);
    // Positions are drawn without regard to the frame's size, so many of them lie outside the
    // source frame. Scaling has to keep its promises for those too.
    std::uniform_int_distribution<int32_t> side(1, 8000), position(0, 2000);
    for (int i = 0; i < 20000; ++i) {
        const FrameSize from{side(random), side(random)}, to{side(random), side(random)};
        SettingArray s = DefaultSettingValues();
        for (int p : {ChatX, ChatY, NameFieldX, NameFieldY}) s[p] = position(random);
        ASSERT_EQ(ScaledLayout(s, from, from), s);
        const SettingArray t = ScaledLayout(s, from, to);
        const double sx = static_cast<double>(to.width) / from.width, sy = static_cast<double>(to.height) / from.height;
        const std::string where = FrameSizeText(from) + " to " + FrameSizeText(to);
        // The chat band's width rounds up, so the result lies in the range from the exact value to
        // just under one more. Past kLargestPosition the result is capped and can no longer reach
        // the exact value, so such cases are left out here.
        if (s[ChatX] * sx <= kLargestPosition) {
            EXPECT_GE(t[ChatX], s[ChatX] * sx - 1e-9) << where;
            EXPECT_LT(t[ChatX], s[ChatX] * sx + 1) << where;
        }
        // A smaller ChatY starts the band higher and covers more, hence rounding down. The 1e-9
        // allows for floating-point error when the exact product is a whole number.
        EXPECT_LE(t[ChatY], s[ChatY] * sy + 1e-9) << where;
        // Rounding down may lose less than one row. The exact value is capped first, because a
        // result held at kLargestPosition may be far below the uncapped product.
        EXPECT_GT(t[ChatY], std::min<double>(s[ChatY] * sy, kLargestPosition) - 1) << where;
        EXPECT_LE(t[NameFieldX], s[NameFieldX] * sx + 1e-9) << where;
        // The strip covers rows NameFieldY to NameFieldY + 19, so its middle lies 9.5 rows below
        // its first row. The middle is scaled and the 9.5 taken off again, which gives the exact
        // first row in the new frame.
        const double middle = (s[NameFieldY] + 9.5) * sy - 9.5;
        // Outside this range the first row is clamped, for instance to 0 when a much smaller frame
        // makes the exact value negative, and it may then be more than a row away.
        if (middle >= 0 && middle <= kLargestPosition) {
            EXPECT_NEAR(t[NameFieldY], middle, 1.0) << where;
        }
        for (int k : {Type, Fill1, Fill2, LumaTolerance, ChromaTolerance}) EXPECT_EQ(t[k], s[k]);
        // Indices 0 to 3 are the four positions. This holds for the cases skipped above as well,
        // so clamping is still checked where closeness is not.
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(t[k] >= 0 && t[k] <= kLargestPosition) << where;
    }
}

TEST(Layout, FrameSizeText) {
    EXPECT_EQ(ParseFrameSize("1920x1080"), (FrameSize{1920, 1080}));
    // Both sides must be plain positive whole numbers with a single x between them. Zero, signs,
    // spaces, fractions and a third number are refused, and so is a side of 32768.
    for (const char* bad :
         {"", "x", "1920", "1920x", "x1080", "0x1", "1x0", "+5x5", "5x5x5", "32768x1", "1.5x2", " 5x5"})
        EXPECT_FALSE(ParseFrameSize(bad).has_value()) << "'" << bad << "'";
    EXPECT_EQ(FrameSizeText({3840, 2160}), "3840x2160");
}

// --- warnings and the summary ---

TEST(RunReport, LayoutWarnings) {
    // Positions not listed keep their default values. `scaled` stands for a run with
    // --layout-from, where the layout is fitted to the frame and remembers the size it came from.
    struct Case {
        FrameSize frame;
        std::vector<std::pair<int, int32_t>> positions;  // changed from the defaults
        bool scaled;
        std::vector<std::string> expected;  // one part of each warning, in order
    };
    // The band covers columns 0 to ChatX - 1 from row ChatY down, and the strip 20 rows from
    // NameFieldY. In a 720x480 frame, rows 595 and 496 are both past the last row, 479. In 720
    // rows, a strip at 710 keeps rows 710 to 719, ten of its 20, while one at 700 ends exactly on
    // row 719 and draws no warning.
    const Case cases[] = {
        {{1280, 720}, {}, false, {}},
        {{1920, 1080}, {}, true, {}},
        {{1920, 1080}, {}, false, {"the frame is 1920x1080", "--layout-from 1280x720"}},
        // Positions chosen for this frame: no size warning.
        {{1920, 1080}, {{ChatX, 255}, {ChatY, 892}, {NameFieldX, 1279}, {NameFieldY, 748}}, false, {}},
        {{720, 480},
         {},
         false,
         {"the frame is 720x480", "chat band (170 columns wide from row 595) lies wholly below",
          "name strip (rows 496 to 515 from column 853) lies wholly outside"}},
        {{1280, 720},
         {{NameFieldY, 710}},
         false,
         {"reaches past the last row of the 1280x720 frame: only 10 of its 20 rows"}},
        {{1280, 720},
         {{ChatX, 1400}},
         false,
         {"wider than the 1280x720 frame: it covers every column of rows 595 to 719"}},
        {{1280, 720}, {{NameFieldX, 1280}}, false, {"name strip", "wholly outside"}},
        {{1280, 720}, {{ChatY, 720}}, false, {"chat band", "wholly below"}},
        {{1280, 720}, {{ChatX, 0}, {ChatY, 2000}}, false, {}},  // no band asked for
        {{1280, 720}, {{NameFieldY, 700}}, false, {}},          // the strip's last row is the frame's
    };
    for (const Case& c : cases) {
        LayoutInUse layout;
        layout.frame = c.frame;
        layout.settings = DefaultSettingValues();
        for (const auto& [k, v] : c.positions) layout.settings[k] = v;
        // The settings must be scaled before scaled_from is set to the default size: this call
        // reads the default positions and replaces them, and the two together describe a layout
        // that needs no size warning.
        if (c.scaled) layout.settings = ScaledLayout(layout.settings, kDefaultLayout, c.frame);
        if (c.scaled) layout.scaled_from = kDefaultLayout;
        const std::vector<std::string> lines = LayoutWarnings(layout);
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        // In this table two expected parts always belong to a single warning, while three parts
        // are three warnings. A new case with two separate warnings would need this rule changed.
        ASSERT_EQ(lines.size(), c.expected.size() == 2 ? 1u : c.expected.size()) << all;
        // The search moves forward only, which checks the order. It stays on a line after a match,
        // so two parts of the same warning can both be found there.
        size_t line = 0;
        for (const std::string& part : c.expected) {
            while (line < lines.size() && !Has(lines[line], part)) ++line;
            EXPECT_LT(line, lines.size()) << "'" << part << "' missing or out of order in:\n" << all;
            // After a miss the index is one past the end. Pulling it back to the last line lets
            // the remaining parts be looked up and reported as well. The size is not zero here,
            // because the assertion above ties it to a non-empty list of parts.
            line = std::min(line, lines.size() - 1);
        }
    }
}

// A blur is worked out from rows 10 to 20 away, inside what it covers: said for blurred name blocks
// in a file that keeps every sample, and for a blurred chat band that lies in the frame.
TEST(RunReport, BlurWarnings) {
    // `lines` is the number of warnings and `expected` holds pieces of their text, so one warning
    // may account for several pieces.
    struct Case {
        int32_t fill1, fill2, chat_x, chat_y;
        bool lossless;
        size_t lines;
        std::vector<std::string> expected;  // parts of the warnings
    };
    // The two fills follow different rules. Blurred name blocks are reported only when the output
    // is lossless, a blurred chat band in either kind of output. The band needs at least one
    // column and one row in the frame: ChatX 0 gives no columns, and ChatY 720 starts just past
    // the last row, 719.
    const Case cases[] = {
        {Blur, DarkBlue, 170, 595, false, 0, {}},  // the defaults, lossy
        {Blur, DarkBlue, 170, 595, true, 1, {"the name blocks are blurred", "computed back"}},
        {DarkBlue, DarkBlue, 170, 595, true, 0, {}},
        {Black, Blur, 170, 595, false, 1, {"the chat band is blurred", "blurred copies"}},
        {Blur, Blur, 170, 595, true, 2, {"the name blocks are blurred", "the chat band is blurred"}},
        {Magenta, Blur, 0, 595, true, 0, {}},    // no band
        {Magenta, Blur, 170, 720, true, 0, {}},  // the band below the frame
    };
    for (const Case& c : cases) {
        SettingArray settings = DefaultSettingValues();
        settings[Fill1] = c.fill1;
        settings[Fill2] = c.fill2;
        settings[ChatX] = c.chat_x;
        settings[ChatY] = c.chat_y;
        const std::vector<std::string> lines = BlurWarnings(settings, FrameSize{1280, 720}, c.lossless);
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        ASSERT_EQ(lines.size(), c.lines) << all;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_TRUE(Has(all, c.expected[i])) << "'" << c.expected[i] << "' missing in:\n" << all;
    }
}

TEST(RunReport, WhichEncodersKeepEverySample) {
    struct Case {
        const char* codec;
        int crf;
        std::optional<int> qp;
        bool lossless;
    };
    // A given qp decides in place of crf, in both directions: qp 0 with crf 18 is lossless, qp 4
    // with crf 0 is not. ffv1 and utvideo are lossless by design, so their crf values of 18 and 30
    // make no difference.
    const Case cases[] = {
        {"", 18, std::nullopt, false},
        {"", 0, std::nullopt, true},
        {"libx264", 18, 0, true},
        {"libx264", 0, 4, false},  // -qp wins over -crf
        {"libx264rgb", 0, std::nullopt, true},
        {"libx265", 0, std::nullopt, true},
        {"libvpx-vp9", 0, std::nullopt, true},
        {"libaom-av1", 0, std::nullopt, true},
        {"libsvtav1", 0, std::nullopt, false},  // has no lossless mode; refused when asked
        {"ffv1", 18, std::nullopt, true},
        {"utvideo", 30, std::nullopt, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodesLosslessly(c.codec, c.crf, c.qp), c.lossless)
            << c.codec << " crf " << c.crf << " qp " << (c.qp ? std::to_string(*c.qp) : "none");
}

// A frame's changes: `band` pixels inside the chat band and `outside` elsewhere.
struct ChangedFrame {
    // Builds the input of RunReport::Frame by hand. Set marks single pixels, and View then works
    // out the column span of each row and the range of changed rows from the map, so the three
    // cannot disagree.
    int32_t w, h;
    std::vector<uint8_t> map;
    std::vector<ColumnSpan> spans;
    // The map and the spans are sized from the members w and h, which works because those are
    // declared first and so initialised first. Both vectors start zeroed, which means nothing has
    // changed.
    ChangedFrame(int32_t width, int32_t height) : w(width), h(height), map(static_cast<size_t>(w) * h), spans(h) {}
    void Set(int32_t x, int32_t y) { map[static_cast<size_t>(y) * w + x] = 1; }
    // The result points into this object's map and spans, so it is valid only while the object
    // lives. Call View again after further Set calls, since spans and the row range are computed
    // here and not in Set.
    ChangedPixels View() {
        // Starting at h lets std::min pick up the first changed row. If no row has changed,
        // `first` stays at h and the return statement turns the range into 0 to 0.
        int32_t first = h, end = 0;
        for (int32_t y = 0; y < h; ++y) {
            ColumnSpan s{0, 0};
            for (int32_t x = 0; x < w; ++x)
                if (map[static_cast<size_t>(y) * w + x]) {
                    // Equal ends mean that the span is still empty. After the first hit `end` is
                    // at least one past `first`, so `first` is set once while `end` follows the
                    // last hit. Changes in columns 3 and 7 give 3 to 8, including the unchanged
                    // pixels between.
                    if (s.first == s.end) s.first = x;
                    s.end = x + 1;
                }
            spans[y] = s;
            if (s.end > s.first) {
                first = std::min(first, y);
                end = y + 1;
            }
        }
        return ChangedPixels{w, h, map.data(), spans.data(), first < end ? first : 0, end};
    }
};

TEST(RunReport, CountsFramesWithNamesAndThePaintedShare) {
    // In this 100x50 frame the band covers columns 0 to 19 of rows 40 to 49, which is 200 of the
    // 5000 pixels. A changed pixel outside that rectangle is what makes a frame count as having a
    // name.
    LayoutInUse layout;
    layout.frame = {100, 50};
    layout.settings = DefaultSettingValues();
    layout.settings[ChatX] = 20;
    layout.settings[ChatY] = 40;
    layout.settings[NameFieldX] = 10;
    layout.settings[NameFieldY] = 5;
    RunReport report(layout);
    ChangedFrame band_only(100, 50);  // the whole band: 20 x 10
    for (int y = 40; y < 50; ++y)
        for (int x = 0; x < 20; ++x) band_only.Set(x, y);
    report.Frame(band_only.View());
    // Ten more pixels, in row 30, bring this frame to 210. They lie in the band's columns but
    // above its first row, so a test of columns alone would miss the name.
    ChangedFrame with_name = band_only;  // and a name above the band, in the band's columns
    for (int x = 5; x < 15; ++x) with_name.Set(x, 30);
    report.Frame(with_name.View());
    ChangedFrame beside_band(100, 50);  // a name in the band's rows, right of it
    // Column 20 is the first one right of the band and row 45 is within its rows. One pixel here
    // is enough for a name, and a test of rows alone would miss it.
    beside_band.Set(20, 45);
    report.Frame(beside_band.View());
    ChangedFrame nothing(100, 50);
    report.Frame(nothing.View());

    EXPECT_EQ(report.frames(), 4);
    EXPECT_EQ(report.frames_with_names(), 2);
    EXPECT_DOUBLE_EQ(report.largest_share(), 210.0 / 5000);
    // The frame without changes counts in the divisor: 411 changed pixels over four frames of 5000
    // are 2.055%, printed below as 2.1%. The largest share is 210 / 5000, or 4.2%.
    EXPECT_DOUBLE_EQ(report.average_share(), (200.0 + 210.0 + 1.0 + 0.0) / 5000 / 4);
    const std::vector<std::string> lines = report.Lines("out.mp4", 3 * 1024 * 1024 / 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "wrote out.mp4 (1.5 MiB): 4 frames, names found in 2; painted 2.1% of the frame on average, 4.2% at "
              "most");

    // A fresh report that sees nothing but the band has found no name. It puts a warning ahead of
    // the summary, and a single frame takes the singular "1 frame".
    RunReport none(layout);
    none.Frame(band_only.View());
    const std::vector<std::string> warned = none.Lines("x.png", 700);
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_TRUE(Has(warned[0], "no name was found in the frame")) << warned[0];
    EXPECT_TRUE(Has(warned[1], "(700 bytes): 1 frame, names found in 0")) << warned[1];
}

// The unit changes at exactly 1024. KiB are shown whole, so 812 KiB and 100 bytes still read as
// 812 KiB, while GiB carry two decimals. The last value needs int64_t, since 3 << 30 does not fit
// in a 32-bit int.
TEST(RunReport, ByteCounts) {
    EXPECT_EQ(ByteCount(0), "0 bytes");
    EXPECT_EQ(ByteCount(1023), "1023 bytes");
    EXPECT_EQ(ByteCount(1024), "1 KiB");
    EXPECT_EQ(ByteCount(812 * 1024 + 100), "812 KiB");
    EXPECT_EQ(ByteCount(int64_t{3} << 30), "3.00 GiB");
}

// --- the progress line ---

TEST(Progress, LineFitsEveryWidthAndKeepsTheMostNeededFields) {
    // The fields follow from these figures: 120 of 300 frames is 40%, 120 frames in 2 s is 60 fps,
    // 512 KiB is 4194304 bits and over 4 s of output makes 1048.6 kbit/s, 4 s of output in 2 s is
    // 2x, and the 180 frames left take 3 s at 60 fps.
    ProgressState s;
    s.frames = 120;
    s.total_frames = 300;
    s.output_seconds = 4;
    s.bytes = 512 * 1024;
    s.elapsed_seconds = 2;
    const std::string full = ProgressLine(s, 400);
    EXPECT_EQ(full,
              "frame=  120/300  40% fps=  60 size=   512KiB time=00:00:04.00 bitrate=1048.6kbits/s speed=2x "
              "left=0:03");
    std::string previous = full;
    // Every width is tried down to a single column, where the line has to be empty. The last
    // column stays unused at each width, so a line has at most columns - 1 characters.
    for (int columns = 300; columns >= 1; --columns) {
        const std::string line = ProgressLine(s, columns);
        ASSERT_LE(line.size(), static_cast<size_t>(std::max(columns - 1, 0))) << columns;
        // Narrower never shows more.
        EXPECT_LE(line.size(), previous.size()) << columns;
        previous = line;
        // The frame count takes 15 characters and the time with its space 17, so 32 fit within the
        // 39 available at 40 columns. The size adds 15 more, and those 47 fit within the 49
        // available at 50 columns.
        if (columns >= 40) {
            EXPECT_TRUE(Has(line, "frame=  120/300")) << columns << ": " << line;
            EXPECT_TRUE(Has(line, "time=00:00:04.00")) << columns << ": " << line;
        }
        if (columns >= 50) {
            EXPECT_TRUE(Has(line, "size=   512KiB")) << columns << ": " << line;
        }
    }
    // The percentage would need just 5 more characters and would fit into 39, yet it is absent:
    // fields go by rank and are not packed into whatever room is left.
    EXPECT_EQ(ProgressLine(s, 40), "frame=  120/300 time=00:00:04.00");
    EXPECT_EQ(ProgressLine(s, 20), "frame=  120/300");
    // When even the frame count is too long it is cut off, here to the 9 characters that 10
    // columns allow.
    EXPECT_EQ(ProgressLine(s, 10), "frame=  1");
    // Size, time, bitrate and speed describe written output, so they go, while the count, the
    // percentage, the rate and the time left remain.
    s.writes = false;  // a check counts frames only
    EXPECT_EQ(ProgressLine(s, 400), "frame=  120/300  40% fps=  60 left=0:03");
    // A total of 0 means that the length is not known. Whatever depends on it disappears: the part
    // after the slash, the percentage and the time left.
    s.total_frames = 0;
    EXPECT_EQ(ProgressLine(s, 400), "frame=  120 fps=  60");
}

// --- the preview ---

TEST(PreviewPieces, ShrunkPanelsKeepMarksAndAverageTheRest) {
    // At a scale of 0.25 this 40x20 picture becomes 10x5, and each output pixel stands for a box
    // of 4x4 input pixels. The plain value 100 everywhere makes any mark that survives stand out.
    const int w = 40, h = 20;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3, 100);
    auto put = [&](int x, int y, MapColour c) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    };
    // Columns 13 and 14 of row 6 both fall into box (3, 1), and (30, 17) falls into box (7, 4).
    // Those are the output pixels read back below.
    put(13, 6, kHitColour);
    put(14, 6, kNameStripOutline);  // same box at 1/4: the hit is listed first
    put(30, 17, kNameStripOutline);
    // Marks are packed as RGB triples and their order is their rank: if a box contains several,
    // the one listed first gives the output pixel its colour.
    const std::vector<uint8_t> marks = {kHitColour.r,        kHitColour.g,        kHitColour.b,
                                        kNameStripOutline.r, kNameStripOutline.g, kNameStripOutline.b};
    const ShrunkPanel kept = ShrinkPanel(rgb.data(), w * 3, w, h, 0.25, marks);
    ASSERT_EQ(kept.width, 10);
    ASSERT_EQ(kept.height, 5);
    auto at = [&](const ShrunkPanel& p, int x, int y) { return &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3]; };
    EXPECT_EQ(at(kept, 3, 1)[0], kHitColour.r);
    EXPECT_EQ(at(kept, 3, 1)[1], kHitColour.g);
    EXPECT_EQ(at(kept, 7, 4)[0], kNameStripOutline.r);
    EXPECT_EQ(at(kept, 0, 0)[0], 100);
    const ShrunkPanel averaged = ShrinkPanel(rgb.data(), w * 3, w, h, 0.25);
    // Two marked pixels among the box's 16 shift the average only part of the way, so the exact
    // hit colour is lost. This shows that the result above comes from the marks list.
    EXPECT_NE(at(averaged, 3, 1)[0], kHitColour.r) << "without marks, a single pixel is averaged away";
    EXPECT_EQ(ShrunkSide(3840, 0.25), 960);
    // 3 * 0.05 is 0.15, which would round to nothing. A side never shrinks below one pixel.
    EXPECT_EQ(ShrunkSide(3, 0.05), 1);
}

TEST(PreviewPieces, PendingGroupsAndTheirNote) {
    const int w = 30, h = 10;
    std::vector<uint8_t> painted(static_cast<size_t>(w) * h, MarkNone);
    // The rectangle excludes x1 and y1, so fill(29, 0, 30, 1, ...) sets a single pixel.
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t code) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) painted[static_cast<size_t>(y) * w + x] = code;
    };
    EXPECT_EQ(CountPendingGroups(painted, w, h), 0);
    EXPECT_EQ(PendingNote(0, 3), "");
    fill(0, 0, 5, 5, MarkPending);
    fill(3, 3, 8, 8, MarkPending);    // overlapping: one group
    fill(29, 0, 30, 1, MarkPending);  // the last column does not touch the next row's first
    fill(0, 1, 1, 2, MarkPending);
    fill(20, 5, 25, 10, MarkFill1);  // painted blocks are not pending
    // The two groups are the overlapping squares and the lone pixel at (29, 0). That pixel is next
    // to (0, 1) in memory, so code that stepped through the array without regard to row ends would
    // join them and count one.
    EXPECT_EQ(CountPendingGroups(painted, w, h), 2);
    fill(10, 0, 12, 2, MarkPending);
    EXPECT_EQ(CountPendingGroups(painted, w, h), 3);
    const std::string note = PendingNote(12, 3);
    EXPECT_TRUE(Has(note, "12 blocks pending: pairing type 3")) << note;
    EXPECT_TRUE(Has(note, "11 rows up and 25 columns")) << note;
    // Has compares upper and lower case as they are, so the sentence is accepted whether it starts
    // with this advice or carries it further on.
    EXPECT_TRUE(Has(note, "try --type 1") || Has(note, "Try --type 1")) << note;
    // A single block takes the singular, and the distance of 11 rows belongs to the note for type
    // 3 and must not appear for type 2.
    EXPECT_TRUE(Has(PendingNote(1, 2), "1 block pending: pairing type 2")) << PendingNote(1, 2);
    EXPECT_FALSE(Has(PendingNote(1, 2), "11 rows")) << PendingNote(1, 2);
}

// A clip whose every frame differs (the test pattern counts them), with a key frame every ten.
std::string WriteCountingClip(const ScratchDir& dir, const std::string& name,
                              const std::vector<std::string>& extra = {}) {
    const std::string path = dir.Path(name);
    // The extra options go after the standard ones and before the path, so ffmpeg applies them to
    // this output. With -bf 2 the encoder may use B-frames, whose decoding order differs from
    // their display order, so a seek has more to get right than finding a key frame.
    const RunResult made = RunFfmpeg(Join(Join({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "120",
                                                "-c:v", "libx264", "-preset", "ultrafast", "-g", "10", "-bf", "2"},
                                               extra),
                                          {path}));
    EXPECT_EQ(made.status, 0) << made.stderr_text;
    return path;
}

// Compares plane 0 alone, which for planar YUV is the brightness. It takes `width` bytes a row, so
// it is meant for formats with one byte a sample there. Rows are found through linesize because
// the padding after them may differ between two equal pictures.
bool SamePicture(const AVFrame* a, const AVFrame* b) {
    if (a->width != b->width || a->height != b->height || a->format != b->format) return false;
    for (int y = 0; y < a->height; ++y)
        if (std::memcmp(a->data[0] + static_cast<ptrdiff_t>(y) * a->linesize[0],
                        b->data[0] + static_cast<ptrdiff_t>(y) * b->linesize[0], static_cast<size_t>(a->width)) != 0)
            return false;
    return true;
}

// Frame N by a seek is frame N by decoding from the start; a clip whose timestamps leave the
// frame rate's grid is decoded from the start instead, and still gives frame N.
TEST(PreviewFrames, FrameNumberBySeekIsTheDecodedFrame) {
    ScratchDir dir;
    // `seeks` says whether frames far enough into the clip should be reached by a seek. It is
    // compared with PreviewFrame::sought, so a silent fall back to decoding from the start does
    // not pass unnoticed.
    struct Clip {
        std::string path;
        bool seeks;
    };
    // In the third clip the setpts expression adds 0.5/TB to the timestamps of the frames after
    // number 60, and -fps_mode passthrough keeps ffmpeg from filling the gap with repeated frames.
    // The clip therefore still has 120 frames, but a number divided by the rate no longer gives a
    // frame's time.
    const Clip clips[] = {
        {WriteCountingClip(dir, "steady.mp4"), true},
        {WriteCountingClip(dir, "steady.mkv"), true},
        // Half a frame's pause after frame 60: a variable frame rate.
        {WriteCountingClip(dir, "paused.mp4", {"-vf", "setpts=PTS+gt(N\\,60)*0.5/TB", "-fps_mode", "passthrough"}),
         false},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.path);
        const DecodedVideo all = DecodeVideo(clip.path);
        ASSERT_EQ(all.frames.size(), 120u);
        // The numbers take in both ends of the clip, both sides of 48, the frames around the pause
        // after 60, and 99 and 100, which lie on either side of a key frame.
        for (int64_t n : {0, 1, 47, 48, 59, 60, 61, 99, 100, 119}) {
            Options o;
            o.input = clip.path;
            o.at_frame = n;
            const PreviewFrame chosen = FindPreviewFrame(clip.path, o);
            EXPECT_EQ(chosen.number, n);
            EXPECT_EQ(chosen.frame->pts, all.frames[static_cast<size_t>(n)]->pts) << n;
            EXPECT_TRUE(SamePicture(chosen.frame.get(), all.frames[static_cast<size_t>(n)].get())) << n;
            // Below 48 this test leaves open whether the frame was reached by a seek or by
            // decoding. The frame itself has already been checked for every number.
            if (n >= 48) {
                EXPECT_EQ(chosen.sought, clip.seeks) << n;
            }
        }
        Options past;
        // Numbers start at 0, so 120 is the first one past the end. ADD_FAILURE records a failure
        // without throwing, so the handler below does not mistake it for the expected refusal.
        past.at_frame = 120;
        try {
            FindPreviewFrame(clip.path, past);
            ADD_FAILURE() << "frame 120 of 120 was found";
        } catch (const Failure& f) {
            EXPECT_EQ(f.status, 2);
            EXPECT_TRUE(Has(f.cause, "has only 120 frames")) << f.cause;
        }
    }
}

TEST(PreviewFrames, TimePastTheEndIsRefused) {
    ScratchDir dir;
    const std::string clip = WriteCountingClip(dir, "clip.mp4");  // 120 frames at 25 per second: 4.8 s
    const DecodedVideo all = DecodeVideo(clip);
    struct Case {
        double at;
        int64_t frame;  // -1: refused
    };
    // A frame is shown from its own time until the next one starts. At 25 per second, 0.039 s is
    // still frame 0 and 0.04 s is frame 1. The last frame starts at 119 / 25 = 4.76 s and lasts to
    // 4.8 s, so 4.799 finds it and 4.8 itself is refused.
    for (const Case& c : {Case{0, 0}, Case{0.039, 0}, Case{0.04, 1}, Case{2.0, 50}, Case{4.76, 119}, Case{4.799, 119},
                          Case{4.8, -1}, Case{60, -1}}) {
        Options o;
        o.at_seconds = c.at;
        if (c.frame < 0) {
            try {
                FindPreviewFrame(clip, o);
                ADD_FAILURE() << c.at << " s was found";
            } catch (const Failure& f) {
                EXPECT_EQ(f.status, 2);
                EXPECT_TRUE(Has(f.cause, "ends at 4.800 s")) << f.cause;
            }
            continue;
        }
        const PreviewFrame chosen = FindPreviewFrame(clip, o);
        EXPECT_EQ(chosen.frame->pts, all.frames[static_cast<size_t>(c.frame)]->pts) << c.at;
        EXPECT_EQ(chosen.number, c.frame) << c.at;
    }

    // A still picture has frame 0 at 0 s and nothing after.
    const std::vector<uint8_t> picture = DrawSampleFrame(0, 32, 32);
    WritePng(dir.Path("still.png"), "still.png", picture.data(), 32 * 3, 32, 32);
    // Each case sets either the time or the number and leaves the other empty, so both ways of
    // asking are tried on a picture that has no duration.
    struct StillCase {
        std::optional<double> at;
        std::optional<int64_t> frame;
        bool found;
    };
    for (const StillCase& c :
         {StillCase{0.0, {}, true}, StillCase{{}, 0, true}, StillCase{0.01, {}, false}, StillCase{{}, 1, false}}) {
        Options o;
        o.at_seconds = c.at;
        o.at_frame = c.frame;
        try {
            const PreviewFrame chosen = FindPreviewFrame(dir.Path("still.png"), o);
            // This point is reached only when a frame was returned, and the handler only when the
            // request was refused. Checking `found` in both places catches a wrong outcome in
            // either direction.
            EXPECT_TRUE(c.found);
            EXPECT_EQ(chosen.number, 0);
        } catch (const Failure& f) {
            EXPECT_FALSE(c.found) << f.cause;
            EXPECT_EQ(f.status, 2);
            EXPECT_TRUE(Has(f.cause, "still picture")) << f.cause;
        }
    }
}

// --- the binary ---

constexpr int kW = 640, kH = 360;
// Positions that lie inside a 640x360 frame: a band 100 columns wide over rows 300 to 359, and a
// strip over rows 170 to 189 from column 200. Because they are given, runs that use them print no
// warning about size or position.
const std::vector<std::string> kSmallFrameSettings = {"--chat-x", "100", "--chat-y", "300",
                                                      "--name-x", "200", "--name-y", "170"};

TEST(OrvaneReport, SummaryEndsASuccessfulRun) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4"), out = dir.Path("out.mp4");
    WriteSampleClip(in, true, kW, kH, 12);
    const RunResult run = RunOrvane(Join({in, "-o", out, "--type", "1"}, kSmallFrameSettings));
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    const std::vector<std::string> lines = StderrLines(run.stderr_text);
    ASSERT_EQ(lines.size(), 2u) << run.stderr_text;  // the detection, the summary
    const std::string summary = lines.back();
    EXPECT_TRUE(Has(summary, "orvane: wrote " + out + " (")) << summary;
    EXPECT_TRUE(Has(summary, " KiB): 12 frames, names found in 12; painted ")) << summary;
    EXPECT_TRUE(Has(summary, "% of the frame on average, ")) << summary;
    EXPECT_FALSE(Has(run.stderr_text, "warning")) << run.stderr_text;

    // Standard output has no file to look up: its size is the bytes written.
    const RunResult piped = RunOrvane(Join({in, "-o", "-", "-f", "matroska", "--type", "1"}, kSmallFrameSettings));
    ASSERT_EQ(piped.status, 0) << piped.stderr_text;
    EXPECT_TRUE(Has(piped.stderr_text, "orvane: wrote standard output (")) << piped.stderr_text;
    EXPECT_TRUE(Has(piped.stderr_text, " KiB): 12 frames, names found in 12;")) << piped.stderr_text;

    // A still picture too, and nothing with --quiet.
    const std::vector<uint8_t> picture = DrawSampleFrame(3, kW, kH);
    WritePng(dir.Path("in.png"), "in.png", picture.data(), kW * 3, kW, kH);
    const RunResult still =
        RunOrvane(Join({dir.Path("in.png"), "-o", dir.Path("out.png"), "--type", "1"}, kSmallFrameSettings));
    ASSERT_EQ(still.status, 0) << still.stderr_text;
    EXPECT_TRUE(Has(still.stderr_text, "out.png (")) << still.stderr_text;
    EXPECT_TRUE(Has(still.stderr_text, "): 1 frame, names found in 1;")) << still.stderr_text;
    // A PNG keeps every sample, so the blur of the name blocks could be worked back: said before the
    // summary. A solid fill leaves nothing to say.
    const std::vector<std::string> still_lines = StderrLines(still.stderr_text);
    ASSERT_GE(still_lines.size(), 2u) << still.stderr_text;
    EXPECT_TRUE(Has(still_lines[still_lines.size() - 2], "orvane: warning: the name blocks are blurred"))
        << still.stderr_text;
    const RunResult filled = RunOrvane(Join(
        {dir.Path("in.png"), "-o", dir.Path("filled.png"), "--type", "1", "--fill1", "black"}, kSmallFrameSettings));
    ASSERT_EQ(filled.status, 0) << filled.stderr_text;
    EXPECT_FALSE(Has(filled.stderr_text, "warning")) << filled.stderr_text;
    // No positions are given this time, so a 640x360 picture would normally bring warnings about
    // the layout as well as the summary. The empty output shows that -q holds back both.
    const RunResult quiet = RunOrvane({dir.Path("in.png"), "-o", dir.Path("q.png"), "-q"});
    ASSERT_EQ(quiet.status, 0) << quiet.stderr_text;
    EXPECT_EQ(quiet.stderr_text, "");
}

// -benchmark, and only -benchmark, tells where the time went: detection's stages a frame, the
// filter's pass, and the run's times, even with --quiet.
TEST(OrvaneReport, BenchmarkSaysWhereTheTimeWent) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, 320, 192, 6);
    const std::vector<uint8_t> picture = DrawSampleFrame(2, 320, 192);
    WritePng(dir.Path("in.png"), "in.png", picture.data(), 320 * 3, 320, 192);
    // `counted` ends with the newline, so it has to close its line. It also pins the singular and
    // plural of both frames and threads.
    struct Case {
        std::string input, output, detect, threads;
        std::string detection;  // the first line from "orvane: bench: " on, up to its figure
        std::string counted;    // and what it ran on
    };
    const Case cases[] = {
        {in, "out-s.mp4", "subsampled", "1", "detection ", "; 6 frames, 1 masking thread\n"},
        {in, "out-s4.mp4", "subsampled", "4", "detection ", "; 6 frames, 4 masking threads\n"},
        {in, "out-k.mp4", "subsampled-keys", "2", "detection ", "; 6 frames, 2 masking threads\n"},
        {in, "out-e.mp4", "exact", "1", "detection within the filter pass, ", "; 6 frames, 1 masking thread\n"},
        {dir.Path("in.png"), "out.png", "subsampled", "2", "detection ", "; 1 frame, 1 masking thread\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::vector<std::string> args = {c.input,    "-o",     dir.Path(c.output), "-q",
                                               "--detect", c.detect, "-filter_threads",  c.threads};
        // The same run without -benchmark must print nothing, which shows that the timing lines
        // below come from that option and that -q does not suppress them.
        const RunResult plain = RunOrvane(args);
        ASSERT_EQ(plain.status, 0) << plain.stderr_text;
        EXPECT_EQ(plain.stderr_text, "");
        std::vector<std::string> timed_args = args;
        // The plain run has already written this output file, so the second run needs -y to
        // overwrite it.
        timed_args.push_back("-y");
        timed_args.push_back("-benchmark");
        const RunResult timed = RunOrvane(timed_args);
        ASSERT_EQ(timed.status, 0) << timed.stderr_text;
        const std::vector<std::string> lines = StderrLines(timed.stderr_text);
        ASSERT_EQ(lines.size(), 2u) << timed.stderr_text;
        const std::string head = "orvane: bench: " + c.detection;
        // rfind with position 0 can match only at the start of the text, so this tests for a
        // prefix. The time follows directly after it, and atof reads that number and stops at the
        // unit.
        ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
        EXPECT_GT(std::atof(lines[0].c_str() + head.size()), 0.0) << lines[0];
        EXPECT_TRUE(Has(timed.stderr_text, c.counted)) << timed.stderr_text;
        // With exact detection the work is done inside the filter pass, so there are no separate
        // stages or a separate pass to look for.
        if (c.detect != "exact") {
            // The class plane's stage is named for what made it.
            const std::string stage = c.detect == "subsampled" ? "learned detector" : "key classes";
            EXPECT_TRUE(Has(lines[0], " ms a frame (" + stage + " ")) << lines[0];
            // The text stops before a possible plural s, so it matches both "1 thread" and "4
            // threads".
            EXPECT_TRUE(Has(lines[0], " on " + c.threads + " thread")) << lines[0];
            EXPECT_TRUE(Has(lines[0], "; filter pass ")) << lines[0];
        }
        EXPECT_EQ(lines[1].rfind("orvane: bench: utime=", 0), 0u) << lines[1];
        EXPECT_TRUE(Has(lines[1], "s stime=") && Has(lines[1], "s rtime=")) << lines[1];
    }
}

TEST(OrvaneReport, WarningsForAFrameTheDefaultsDoNotFit) {
    ScratchDir dir;
    const std::string in = dir.Path("in.mp4");
    WriteSampleClip(in, true, 320, 192, 4);
    const RunResult plain = RunOrvane({in, "-o", dir.Path("plain.mp4")});
    ASSERT_EQ(plain.status, 0) << plain.stderr_text;
    const std::vector<std::string> lines = StderrLines(plain.stderr_text);
    // At least three warnings and the summary: the frame's size, the band from row 595 and the
    // strip from row 496, neither of which a frame of 192 rows reaches.
    ASSERT_GE(lines.size(), 4u) << plain.stderr_text;
    EXPECT_TRUE(
        Has(plain.stderr_text, "warning: the frame is 320x192, but the default positions are laid out for 1280x720"))
        << plain.stderr_text;
    EXPECT_TRUE(Has(plain.stderr_text, "warning: the chat band (170 columns wide from row 595) lies wholly below"))
        << plain.stderr_text;
    EXPECT_TRUE(Has(plain.stderr_text, "warning: the name strip (rows 496 to 515 from column 853) lies wholly outside"))
        << plain.stderr_text;
    EXPECT_TRUE(Has(lines.back(), "orvane: wrote ")) << "the summary comes last: " << plain.stderr_text;

    // -loglevel as ffmpeg's: warning keeps the warnings and leaves out the summary; error, both.
    const RunResult warned = RunOrvane({in, "-o", dir.Path("warned.mp4"), "-loglevel", "warning"});
    ASSERT_EQ(warned.status, 0) << warned.stderr_text;
    // Exactly the three layout warnings remain, so neither the summary nor the line about
    // detection is printed at this level.
    EXPECT_EQ(StderrLines(warned.stderr_text).size(), 3u) << warned.stderr_text;
    EXPECT_TRUE(Has(warned.stderr_text, "orvane: warning: the chat band")) << warned.stderr_text;
    EXPECT_FALSE(Has(warned.stderr_text, "wrote")) << warned.stderr_text;
    const RunResult errors_only = RunOrvane({in, "-o", dir.Path("errors.mp4"), "-loglevel", "error"});
    ASSERT_EQ(errors_only.status, 0) << errors_only.stderr_text;
    EXPECT_EQ(errors_only.stderr_text, "");

    // Scaled to 320x192 the layout fits: the strip's middle gives 505.5 * 192 / 720 - 9.5 = 125.3,
    // so its 20 rows end well above row 191, and the band starts near 595 * 192 / 720 = 158.7.
    const RunResult scaled = RunOrvane({in, "-o", dir.Path("scaled.mp4"), "--layout-from", "1280x720"});
    ASSERT_EQ(scaled.status, 0) << scaled.stderr_text;
    EXPECT_FALSE(Has(scaled.stderr_text, "warning")) << scaled.stderr_text;

    // Nothing name-like at all: a plain blue.
    ASSERT_EQ(RunFfmpeg({"-f", "lavfi", "-i", "color=c=0x3050a0:size=64x48:rate=10", "-frames:v", "3", "-c:v",
                         "libx264", dir.Path("grey.mp4")})
                  .status,
              0);
    // Without a chat band nothing at all is painted, which is why the shares are 0.0%. The warning
    // speaks of the run's 3 frames, unlike the one for a single picture.
    const RunResult grey = RunOrvane({dir.Path("grey.mp4"), "-o", dir.Path("grey-out.mp4"), "--chat-x", "0"});
    ASSERT_EQ(grey.status, 0) << grey.stderr_text;
    EXPECT_TRUE(Has(grey.stderr_text, "warning: no name was found in any of the 3 frames")) << grey.stderr_text;
    EXPECT_TRUE(Has(grey.stderr_text, "3 frames, names found in 0; painted 0.0% of the frame on average, 0.0% at most"))
        << grey.stderr_text;
}

// --layout-from masks exactly as the scaled positions given by hand; positions past the
// trackbar's 2000 reach the filter whole.
TEST(OrvaneReport, ScaledLayoutIsTheFilterWithTheScaledPositions) {
    ScratchDir dir;
    const std::vector<uint8_t> picture = DrawSampleFrame(5, kW, kH);
    WritePng(dir.Path("in.png"), "in.png", picture.data(), kW * 3, kW, kH);
    const RunResult scaled =
        RunOrvane({dir.Path("in.png"), "-o", dir.Path("scaled.png"), "--layout-from", "1280x720", "-q"});
    ASSERT_EQ(scaled.status, 0) << scaled.stderr_text;
    // These are the default positions scaled by one half, as worked out for 640x360 in the first
    // layout test, with the other five settings left at their defaults.
    const RunResult by_hand =
        RunOrvane({dir.Path("in.png"), "-o", dir.Path("by-hand.png"), "--settings", "85,297,426,243,3,1,2,0,0", "-q"});
    ASSERT_EQ(by_hand.status, 0) << by_hand.stderr_text;
    const RunResult unscaled = RunOrvane({dir.Path("in.png"), "-o", dir.Path("unscaled.png"), "-q"});
    ASSERT_EQ(unscaled.status, 0) << unscaled.stderr_text;
    EXPECT_EQ(ReadFileBytes(dir.Path("scaled.png")), ReadFileBytes(dir.Path("by-hand.png")));
    // Shows that the layout matters for this picture. If the unscaled positions masked it the same
    // way, the equality above would prove nothing.
    EXPECT_NE(DecodeAllFrames(dir.Path("scaled.png"))[0].rgb, DecodeAllFrames(dir.Path("unscaled.png"))[0].rgb);

    constexpr int kWide = 2400, kLow = 40;
    std::vector<uint8_t> wide(static_cast<size_t>(kWide) * kLow * 3);
    // The remainder is at most 250, so no byte of the input is 255. White pixels in the output can
    // therefore come only from the fill.
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint8_t>(37 * i % 251);
    WritePng(dir.Path("wide.png"), "wide.png", wide.data(), kWide * 3, kWide, kLow);
    const RunResult large = RunOrvane({dir.Path("wide.png"), "-o", dir.Path("wide-out.png"), "--chat-x", "2200",
                                       "--chat-y", "30", "--fill2", "white", "-q"});
    ASSERT_EQ(large.status, 0) << large.stderr_text;
    const std::vector<RgbFrame> out = DecodeAllFrames(dir.Path("wide-out.png"));
    ASSERT_EQ(out.size(), 1u);
    SettingArray settings = DefaultSettingValues();
    settings[ChatX] = 2200;
    settings[ChatY] = 30;
    // This is the setting's number for the fill that the command line calls white. The comparison
    // with the program's output below holds only if the two agree.
    settings[Fill2] = 4;
    std::vector<uint8_t> expected = wide;
    // Masks the copy in place through the library itself, with rows of kWide * 3 bytes. PNG is
    // lossless, so the program's output can be compared byte for byte.
    FrameMasker(kWide, kLow, settings).Mask(expected.data(), kWide * 3);
    EXPECT_EQ(out[0].rgb, expected);
    // Row 35 is inside the band, which covers rows 30 to 39. With ChatX 2200 its last column is
    // 2199, and the next one must keep its input value. Had the position been cut to 2000, column
    // 2199 would not be white.
    const uint8_t* band_end = &out[0].rgb[(static_cast<size_t>(35) * kWide + 2199) * 3];
    EXPECT_TRUE(band_end[0] == 255 && band_end[1] == 255 && band_end[2] == 255) << "column 2199 is in the band";
    EXPECT_EQ(out[0].rgb[(static_cast<size_t>(35) * kWide + 2200) * 3],
              wide[(static_cast<size_t>(35) * kWide + 2200) * 3]);
}

TEST(OrvaneReport, PreviewScaleKeepsHitsAndShowsThePositionsUsed) {
    ScratchDir dir;
    const std::vector<uint8_t> picture = DrawSampleFrame(4, kW, kH);
    WritePng(dir.Path("in.png"), "in.png", picture.data(), kW * 3, kW, kH);
    const std::vector<std::string> flags = Join(kSmallFrameSettings, {"--type", "1"});
    const RunResult full = RunOrvane(Join({dir.Path("in.png"), "--preview", dir.Path("full.png"), "-q"}, flags));
    ASSERT_EQ(full.status, 0) << full.stderr_text;
    const RunResult small = RunOrvane(
        Join({dir.Path("in.png"), "--preview", dir.Path("small.png"), "--preview-scale", "0.25", "-q"}, flags));
    ASSERT_EQ(small.status, 0) << small.stderr_text;
    const RgbFrame big = DecodeAllFrames(dir.Path("full.png"))[0], shrunk = DecodeAllFrames(dir.Path("small.png"))[0];
    // The preview places three panels side by side with a gap of 8 before, between and after them:
    // 3 * 160 + 4 * 8 = 512. The gaps do not shrink with the scale.
    EXPECT_EQ(shrunk.width, 3 * (kW / 4) + 4 * 8);
    EXPECT_LT(shrunk.height, big.height);
    // The left edge of the third panel, the map of what was found: 8 + 2 * (160 + 8) = 344.
    // Counting from there keeps the other two panels out of the totals.
    const int found_x0 = 8 + 2 * (kW / 4 + 8);
    EXPECT_GT(CountColour(big, kHitColour), 20u);
    // At one quarter, averaging would blend thin marks into their surroundings and leave few or no
    // pixels of the exact colour. These counts therefore show that the program passes its mark
    // colours on to the shrinking step.
    EXPECT_GT(CountColour(shrunk, kHitColour, found_x0), 5u) << "hits stay visible in the smaller map";
    EXPECT_GT(CountColour(shrunk, kNameStripOutline, found_x0), 100u) << "and the strip's outline";

    const RunResult cli =
        RunOrvane({dir.Path("in.png"), "--preview", dir.Path("scaled.png"), "--layout-from", "1280x720"});
    ASSERT_EQ(cli.status, 0) << cli.stderr_text;
    EXPECT_FALSE(Has(cli.stderr_text, "warning")) << cli.stderr_text;
}

TEST(OrvaneReport, PreviewNamesPendingBlocksAndWarns) {
    ScratchDir dir;
    const std::vector<uint8_t> picture = DrawSampleFrame(4, kW, kH);
    WritePng(dir.Path("in.png"), "in.png", picture.data(), kW * 3, kW, kH);
    // Pairing type 2 leaves the blocks of the title lines waiting: nothing lies 25 columns left of them.
    const RunResult paired =
        RunOrvane(Join({dir.Path("in.png"), "--preview", dir.Path("p.png"), "--type", "2"}, kSmallFrameSettings));
    ASSERT_EQ(paired.status, 0) << paired.stderr_text;
    EXPECT_TRUE(Has(paired.stderr_text, "blocks pending: pairing type 2 covers a name block only where"))
        << paired.stderr_text;
    EXPECT_TRUE(Has(paired.stderr_text, "Try --type 1")) << paired.stderr_text;
    // Type 1 does not wait for a partner block, so the same picture has nothing pending. With
    // positions that fit the frame there is no other warning either.
    const RunResult every =
        RunOrvane(Join({dir.Path("in.png"), "--preview", dir.Path("q.png"), "--type", "1"}, kSmallFrameSettings));
    ASSERT_EQ(every.status, 0) << every.stderr_text;
    EXPECT_FALSE(Has(every.stderr_text, "pending")) << every.stderr_text;
    EXPECT_FALSE(Has(every.stderr_text, "warning")) << every.stderr_text;
    // Back at the default positions, a preview has to give the same layout warnings as a masking
    // run: row 496 of the strip lies past the last row, 359.
    const RunResult defaults = RunOrvane({dir.Path("in.png"), "--preview", dir.Path("r.png"), "--type", "1"});
    ASSERT_EQ(defaults.status, 0) << defaults.stderr_text;
    EXPECT_TRUE(Has(defaults.stderr_text, "warning: the frame is 640x360")) << defaults.stderr_text;
    EXPECT_TRUE(Has(defaults.stderr_text, "warning: the name strip")) << defaults.stderr_text;
}

}  // namespace
