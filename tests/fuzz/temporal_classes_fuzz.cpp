// Fuzz target for the window of frames. The input decides the size (1 x 1 to 4096 x 2304 within a
// budget of pixels), the window (0 to the command's largest, 15), how many frames go in and when
// the caller takes them out, and each frame's class plane (a density of trigger and confirm
// pixels, in patches, as the subsampled classes give them, or every byte its own of the two bits).
// Checked on every input:
//   - the row-wise hits equal the plain hits pixel by pixel;
//   - Ready says yes exactly when the oldest frame not taken has its window in (every frame there
//     is at the end) and the frames come out in the order they went in, each exactly once;
//   - each merged plane is the frame's own classes with both bits set on every hit of the frames
//     within the window before and after it, and of no other.
#include <algorithm>
#include <cstring>
#include <deque>

#include "masking/class_detection.h"
#include "names/temporal_classes.h"
#include "tests/fuzz/fuzz_planes.h"

namespace {

constexpr const char* kTarget = "temporal_classes_fuzz";
constexpr int64_t kMostPixels = 1 << 18;  // over all the frames of an input
constexpr int kLongestWindow = 15;        // the command's --temporal takes up to this
constexpr int kMostFrames = 48;

void Check(bool ok, const char* what) {
    if (!ok) fuzz::Fail(kTarget, what);
}

std::vector<uint8_t> PaintClasses(fuzz::Bytes& bytes, int32_t w, int32_t h) {
    std::vector<uint8_t> classes(static_cast<size_t>(w) * static_cast<size_t>(h));
    const uint8_t mode = bytes.Next();
    if (mode < 40) {
        for (uint8_t& c : classes) c = bytes.Next() & (kCountsAsTrigger | kCountsAsConfirm);
        return classes;
    }
    if (mode < 60) return classes;  // a frame without any
    // Patches of trigger and confirm pixels in densities of their own.
    const int patches = 1 + bytes.Below(8);
    for (int i = 0; i < patches; ++i) {
        const int32_t x0 = bytes.Below(w), y0 = bytes.Below(h);
        const int32_t pw = 1 + bytes.Below(std::min(w, 48)), ph = 1 + bytes.Below(std::min(h, 48));
        const int trigger = bytes.Next(), confirm = bytes.Next();
        for (int32_t y = y0; y < std::min(h, y0 + ph); ++y)
            for (int32_t x = x0; x < std::min(w, x0 + pw); ++x) {
                uint8_t& c = classes[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
                if (bytes.Next() < trigger) c |= kCountsAsTrigger;
                if (bytes.Next() < confirm) c |= kCountsAsConfirm;
            }
    }
    return classes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int32_t w = 1, h = 1;
    if (!fuzz::PickSize(in, kMostPixels, w, h)) return -1;
    const int window = in.ConsumeIntegralInRange<int>(0, kLongestWindow);
    const int most_frames = static_cast<int>(std::min<int64_t>(kMostFrames, kMostPixels / (int64_t{w} * h)));
    const int count = in.ConsumeIntegralInRange<int>(1, std::max(1, most_frames));
    fuzz::Bytes bytes{in, in.ConsumeIntegral<uint32_t>() | 1u};
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);

    std::vector<std::vector<uint8_t>> classes, hits;
    for (int f = 0; f < count; ++f) {
        classes.push_back(PaintClasses(bytes, w, h));
        std::vector<uint8_t> plain(pixels), rows(pixels, 0xEE);
        HitsOfClasses(classes.back().data(), w, h, plain.data());
        HitsOfClassesRows(classes.back().data(), w, h, rows.data());
        Check(plain == rows, "the row-wise hits differ from the plain hits");
        hits.push_back(std::move(plain));
    }

    const auto expected = [&](int f) {
        std::vector<uint8_t> merged = classes[static_cast<size_t>(f)];
        for (int g = std::max(0, f - window); g <= std::min(count - 1, f + window); ++g) {
            if (g == f) continue;
            for (size_t i = 0; i < pixels; ++i)
                if (hits[static_cast<size_t>(g)][i]) merged[i] |= kCountsAsTrigger | kCountsAsConfirm;
        }
        return merged;
    };

    TemporalClasses temporal(w, h, window);
    int pushed = 0, taken = 0;
    const auto take = [&](bool at_end) {
        const bool ready = temporal.Ready(at_end);
        const bool should = taken < pushed && (at_end || pushed - 1 - taken >= window);
        Check(ready == should, "Ready differs from whether the frame's window is in");
        if (!ready) return false;
        const uint8_t* merged = temporal.PopMerged();
        Check(std::memcmp(merged, expected(taken).data(), pixels) == 0,
              "a merged plane differs from its window's hits");
        ++taken;
        return true;
    };
    for (int f = 0; f < count; ++f) {
        temporal.Push(classes[static_cast<size_t>(f)].data());
        ++pushed;
        // The caller takes what is ready now, some of it, or nothing until later.
        const uint8_t wait = bytes.Next();
        if (wait < 200) {
            while (take(false)) {}
        } else if (wait < 230) {
            take(false);
        }
    }
    while (take(true)) {}
    Check(taken == count, "not every frame came out");
    Check(!temporal.Ready(true), "ready with every frame taken");
    return 0;
}
