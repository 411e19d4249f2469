// The built-in sample, lossy 4:2:0 H.264 as users record, masked by the command with the
// trackbar defaults: every name line is covered in every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "cli/sample_clip.h"
#include "cli/sample_scenery.h"
#include "tests/cli/cli_test_support.h"

namespace {

// How many pixels of each name line's box are not painted magenta.
struct Uncovered {
    std::string name;
    int frame;
    int pixels;
};

std::vector<Uncovered> UncoveredNames(const std::vector<RgbFrame>& frames) {
    std::vector<Uncovered> found;
    for (size_t f = 0; f < frames.size(); ++f) {
        const RgbFrame& frame = frames[f];
        for (const SampleName& n : SampleNames(static_cast<int>(f), frame.width)) {
            int pixels = 0;
            for (int y = std::max(0, n.top); y < std::min(frame.height, n.top + kSampleLabelHeight); ++y)
                for (int x = std::max(0, n.left); x < std::min(frame.width, n.left + SampleNameWidth(n)); ++x) {
                    const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
                    // Magenta (255, 0, 255), give or take the second encode.
                    pixels += !(p[0] > 180 && p[1] < 90 && p[2] > 180);
                }
            if (pixels > 0) found.push_back(Uncovered{n.name, static_cast<int>(f), pixels});
        }
    }
    return found;
}

TEST(SampleNames, EveryNameIsCoveredWithTheDefaults) {
    ScratchDir dir;
    const std::string in = dir.Path("sample.mp4");
    WriteSampleClip(in, true, kSampleWidth, kSampleHeight, 4);
    struct Case {
        const char* detect;
        bool all_covered;
    };
    // Exact detection is the plug-in's: on this 4:2:0 clip it leaves names readable.
    for (const Case& c : {Case{"auto", true}, Case{"exact", false}}) {
        SCOPED_TRACE(c.detect);
        const std::string out = dir.Path(std::string("masked-") + c.detect + ".mp4");
        const RunResult run = RunOrvane({in, "-o", out, "--fill1", "magenta", "--detect", c.detect});
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        // The detection, then the summary alone: the defaults fit the sample's frame, no warning.
        const size_t first_end = run.stderr_text.find('\n') + 1;
        EXPECT_EQ(run.stderr_text.substr(0, first_end),
                  std::string("orvane: 4:2:0 input: ") +
                      (c.all_covered ? "subsampled detection\n" : "exact detection (--detect exact)\n"));
        const std::string summary = run.stderr_text.substr(first_end);
        EXPECT_EQ(summary.rfind("orvane: wrote " + out + " (", 0), 0u) << summary;
        EXPECT_NE(summary.find("): 4 frames, names found in 4; painted "), std::string::npos) << summary;
        EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1) << summary;
        const std::vector<Uncovered> uncovered = UncoveredNames(DecodeAllFrames(out));
        if (c.all_covered) {
            for (const Uncovered& u : uncovered)
                ADD_FAILURE() << u.name << " in frame " << u.frame << ": " << u.pixels << " pixels not covered";
        } else {
            EXPECT_GT(uncovered.size(), 8u);
        }
    }
}

// The names lie over every kind of ground, the textured ones as well as the sky: in the first
// frame each name wholly over its own, and in every frame of the clip some name over each.
TEST(SampleNames, NamesLieOverEveryGround) {
    struct Case {
        const char* name;
        SampleGround ground;
    };
    const Case cases[] = {
        {"ARIN", SampleGround::Sky},     {"SORA", SampleGround::Sky},     {"YUKI", SampleGround::Sky},
        {"KAEDE", SampleGround::Wall},   {"MIO", SampleGround::Wall},     {"RYU", SampleGround::Grass},
        {"TOMO", SampleGround::Cobbles}, {"HANA", SampleGround::Cobbles},
    };
    const std::vector<SampleName> first = SampleNames(0);
    for (const Case& c : cases) {
        const auto n = std::find_if(first.begin(), first.end(),
                                    [&](const SampleName& s) { return std::string_view(s.name) == c.name; });
        ASSERT_NE(n, first.end()) << c.name;
        for (int y = n->top; y < n->top + kSampleLabelHeight; ++y)
            for (int x = n->left; x < n->left + SampleNameWidth(*n); ++x)
                ASSERT_EQ(SampleGroundAt(x, y, kSampleWidth, kSampleHeight, 0), c.ground)
                    << c.name << " at " << x << "," << y;
    }
    for (int frame = 0; frame < kSampleFrames; ++frame) {
        bool under[5] = {};
        for (const SampleName& n : SampleNames(frame))
            for (int y = n.top; y < n.top + kSampleLabelHeight; ++y)
                for (int x = n.left; x < n.left + SampleNameWidth(n); ++x)
                    under[static_cast<int>(SampleGroundAt(x, y, kSampleWidth, kSampleHeight, frame))] = true;
        for (SampleGround g : {SampleGround::Sky, SampleGround::Wall, SampleGround::Grass, SampleGround::Cobbles})
            EXPECT_TRUE(under[static_cast<int>(g)]) << "ground " << static_cast<int>(g) << " in frame " << frame;
    }
}

// A clip of any length keeps every name and title whole inside the frame: they go back the way
// they came every kSampleSwing frames.
TEST(SampleNames, LongClipsKeepTheNamesInTheFrame) {
    EXPECT_EQ(SampleMotion(0), 0);
    EXPECT_EQ(SampleMotion(kSampleFrames - 1), kSampleFrames - 1);
    EXPECT_EQ(SampleMotion(kSampleSwing), kSampleSwing);
    EXPECT_EQ(SampleMotion(kSampleSwing + 1), kSampleSwing - 1);
    EXPECT_EQ(SampleMotion(2 * kSampleSwing), 0);
    const std::vector<SampleName> early = SampleNames(5), again = SampleNames(2 * kSampleSwing + 5);
    ASSERT_EQ(again.size(), early.size());
    for (size_t i = 0; i < early.size(); ++i) {
        EXPECT_EQ(again[i].left, early[i].left) << early[i].name;
        EXPECT_EQ(again[i].top, early[i].top) << early[i].name;
    }
    for (int frame = 0; frame < 3 * kSampleSwing; ++frame)
        for (const SampleName& n : SampleNames(frame)) {
            const int title_left = n.left - kSampleTitleShiftX, title_top = n.top - kSampleTitleShiftY;
            EXPECT_GE(title_left, 0) << n.name << " in frame " << frame;
            EXPECT_GE(title_top, 0) << n.name << " in frame " << frame;
            EXPECT_LE(n.left + SampleNameWidth(n), kSampleWidth) << n.name << " in frame " << frame;
            EXPECT_LE(n.top + kSampleLabelHeight, kSampleHeight) << n.name << " in frame " << frame;
        }
}

// orvane sample -s -frames:v writes a clip of that size and length, and the frames are the
// sample's.
TEST(SampleNames, SampleCommandTakesASizeAndALength) {
    ScratchDir dir;
    const std::string clip = dir.Path("small.mp4");
    const RunResult run = RunOrvane({"sample", clip, "-s", "320x192", "-frames:v", "5", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stderr_text, "");
    const std::vector<RgbFrame> frames = DecodeAllFrames(clip);
    ASSERT_EQ(frames.size(), 5u);
    for (size_t f = 0; f < frames.size(); ++f) {
        ASSERT_EQ(frames[f].width, 320);
        ASSERT_EQ(frames[f].height, 192);
        const std::vector<uint8_t> drawn = DrawSampleFrame(static_cast<int>(f), 320, 192);
        double difference = 0;
        for (size_t i = 0; i < drawn.size(); ++i) difference += std::abs(int{drawn[i]} - int{frames[f].rgb[i]});
        // The encode's loss and 4:2:0's, not another picture.
        EXPECT_LT(difference / static_cast<double>(drawn.size()), 12.0) << "frame " << f;
    }
    const RunResult refused = RunOrvane({"sample", dir.Path("odd.mp4"), "-s", "321x192"});
    EXPECT_EQ(refused.status, 2) << refused.stderr_text;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"small.mp4"});
}

}  // namespace
