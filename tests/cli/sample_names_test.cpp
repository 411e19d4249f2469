// The built-in sample, lossy 4:2:0 H.264 as users record, masked by the command with the
// trackbar defaults: every name line is covered in every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cli/sample_clip.h"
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
                  std::string("4:2:0 input: ") +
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

}  // namespace
