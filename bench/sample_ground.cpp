// What masking painted on the built-in sample's ground: for each masked copy of the 1280x720 sample
// (masked with --fill1 magenta), the share of each kind of ground painted outside the names and
// titles (their boxes grown by 5 pixels) and the chat band, and the name lines wholly covered.
//   orvane sample s.mp4 && orvane s.mp4 -o m.mp4 --fill1 magenta --detect subsampled
//   orvane_sample_ground m.mp4 [more.mp4 ...]
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/media/failure.h"
#include "cli/media/frame_converter.h"
#include "cli/media/media_reader.h"
#include "cli/sample_clip.h"
#include "cli/sample_scenery.h"

namespace {

constexpr int kGrown = 5;
constexpr int kChatWidth = 170, kChatTop = 595;  // the default chat band
// CountFrame indexes the tallies with the number SampleGroundAt returns, so these names must stand
// in that order and kGrounds must be larger than any number it gives.
constexpr const char* kGroundNames[] = {"sky", "wall", "grass", "dirt", "cobbles"};
constexpr int kGrounds = 5;

// Takes three bytes in the order red, green, blue. The bounds leave room for colours a little off
// pure magenta: 200, 60, 190 counts, while 255, 100, 255 does not, its green not being below 90.
bool Magenta(const uint8_t* p) { return p[0] > 180 && p[1] < 90 && p[2] > 180; }

struct Tally {
    int64_t painted[kGrounds] = {}, pixels[kGrounds] = {};
    int64_t names = 0, names_covered = 0;
};

// Flags a label's box and its margin, clipped to the frame so that no index leaves the plane. A
// label at left 100 and 40 wide flags x from 95 to 144.
void Mark(std::vector<uint8_t>& near, int w, int h, int left, int top, int width) {
    for (int y = std::max(0, top - kGrown); y < std::min(h, top + kSampleLabelHeight + kGrown); ++y)
        for (int x = std::max(0, left - kGrown); x < std::min(w, left + width + kGrown); ++x)
            near[static_cast<size_t>(y) * w + x] = 1;
}

// Works in two passes, because the ground can be counted only after every name and title of the
// frame has been flagged in `near`.
void CountFrame(const uint8_t* rgb, int stride, int w, int h, int index, Tally& t) {
    std::vector<uint8_t> near(static_cast<size_t>(w) * h, 0);
    for (const SampleName& n : SampleNames(index, w)) {
        Mark(near, w, h, n.left, n.top, SampleNameWidth(n));
        // SampleNameWidth takes a SampleName, so a copy carries the title in its name field.
        SampleName title = n;
        title.name = n.title;
        Mark(near, w, h, n.left - kSampleTitleShiftX, n.top - kSampleTitleShiftY, SampleNameWidth(title));
        // Tested on the ungrown box within the frame: one pixel that is not magenta leaves the
        // name uncovered.
        bool covered = true;
        for (int y = std::max(0, n.top); y < std::min(h, n.top + kSampleLabelHeight); ++y)
            for (int x = std::max(0, n.left); x < std::min(w, n.left + SampleNameWidth(n)); ++x)
                covered = covered && Magenta(rgb + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3);
        ++t.names;
        t.names_covered += covered;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Skipped pixels enter neither count, so the shares are of the remaining ground alone.
            if (near[static_cast<size_t>(y) * w + x] || (x < kChatWidth && y >= kChatTop)) continue;
            const int g = static_cast<int>(SampleGroundAt(x, y, w, h, SampleMotion(index)));
            ++t.pixels[g];
            t.painted[g] += Magenta(rgb + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3);
        }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane_sample_ground MASKED.mp4 [...]\n");
        return 2;
    }
    std::printf("| masked copy | names wholly covered | painted outside the names: all");
    for (const char* g : kGroundNames) std::printf(" | %s", g);
    std::printf(" |\n|---|---|---|---|---|---|---|---|\n");
    try {
        for (int a = 1; a < argc; ++a) {
            MediaReader in(argv[a]);
            FramePtr frame = NewFrame();
            Tally t;
            // Must advance by one for each decoded frame, since CountFrame derives the names'
            // places and the ground's motion from it.
            int index = 0;
            while (in.NextFrame(frame.get())) {
                FrameConverter converter(frame->width, frame->height, AV_PIX_FMT_YUV444P, ColourTags{});
                converter.ToRgb(frame.get());
                CountFrame(converter.rgb(), converter.rgb_stride(), frame->width, frame->height, index++, t);
                av_frame_unref(frame.get());
            }
            int64_t painted = 0, pixels = 0;
            for (int g = 0; g < kGrounds; ++g) {
                painted += t.painted[g];
                pixels += t.pixels[g];
            }
            // A ground with no counted pixel gives 0 instead of a division by zero; 25 of 200
            // gives 12.5.
            auto share = [](int64_t part, int64_t whole) {
                return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
            };
            std::printf("| %s | %lld of %lld | %.2f%%", argv[a], static_cast<long long>(t.names_covered),
                        static_cast<long long>(t.names), share(painted, pixels));
            for (int g = 0; g < kGrounds; ++g) std::printf(" | %.2f%%", share(t.painted[g], t.pixels[g]));
            std::printf(" |\n");
        }
    } catch (const Failure& f) {
        // Rows printed for earlier files stand, but the files after the failing one are not read.
        std::fprintf(stderr, "orvane_sample_ground: %s: %s\n", f.file.c_str(), f.cause.c_str());
        return 1;
    }
    return 0;
}
