// Fuzz target for the clusters of hits. The input decides the size (1 x 1 to 4096 x 2304 within a
// budget of pixels), the name strip (anywhere the settings can place it, inside the plane or past
// it), the least cluster (the key-colour test's, the learned detector's, or any) and the class
// plane: patches of trigger and confirm pixels in densities of their own, lines
// of hits a few pixels apart (chains that reach or just miss kClusterReach), or every pixel its
// own. Checked on every input:
//   - HitClusters drops exactly what the plain walk from hit to hit drops;
//   - only confirm bits are cleared, and only of hits outside the strip;
//   - WithoutSmall gives the same plane;
//   - one HitClusters, used again on a plane of another size first, gives the same.
#include <algorithm>
#include <cstring>

#include "masking/class_detection.h"
#include "masking/layout_scale.h"
#include "names/hit_clusters.h"
#include "names/temporal_classes.h"
#include "tests/fuzz/fuzz_planes.h"

namespace {

constexpr const char* kTarget = "hit_clusters_fuzz";
constexpr int64_t kMostPixels = 1 << 18;

void Check(bool ok, const char* what) {
    if (!ok) fuzz::Fail(kTarget, what);
}

void Set(std::vector<uint8_t>& classes, int32_t w, int32_t h, int32_t x, int32_t y, uint8_t bits) {
    if (x >= 0 && y >= 0 && x < w && y < h)
        classes[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] |= bits;
}

std::vector<uint8_t> PaintClasses(fuzz::Bytes& bytes, int32_t w, int32_t h) {
    std::vector<uint8_t> classes(static_cast<size_t>(w) * static_cast<size_t>(h));
    const uint8_t mode = bytes.Next();
    if (mode < 30) {  // the whole plane in densities of its own
        const int trigger = bytes.Next() / 2, confirm = bytes.Next() / 2;
        for (uint8_t& c : classes)
            c = static_cast<uint8_t>((bytes.Next() < trigger ? kCountsAsTrigger : 0) |
                                     (bytes.Next() < confirm ? kCountsAsConfirm : 0));
        return classes;
    }
    const int shapes = 1 + bytes.Below(12);
    for (int i = 0; i < shapes; ++i) {
        const int32_t x0 = bytes.Below(w), y0 = bytes.Below(h);
        if (bytes.Next() < 128) {
            // A patch: sparse ones give lone hits, dense ones whole clusters.
            const int32_t pw = 1 + bytes.Below(std::min(w, 40)), ph = 1 + bytes.Below(std::min(h, 40));
            const int trigger = bytes.Next(), confirm = bytes.Next();
            for (int32_t y = y0; y < std::min(h, y0 + ph); ++y)
                for (int32_t x = x0; x < std::min(w, x0 + pw); ++x) {
                    if (bytes.Next() < trigger) Set(classes, w, h, x, y, kCountsAsTrigger);
                    if (bytes.Next() < confirm) Set(classes, w, h, x, y, kCountsAsConfirm);
                }
        } else {
            // A chain of hits (a confirm pixel beside a trigger pixel) a step apart, the step
            // around the reach, in some direction.
            const int hits = 1 + bytes.Below(2 * kLeastLearnedClusterHits);
            const int32_t step = 1 + bytes.Below(kClusterReach + 2);
            const int dx = bytes.Below(3) - 1, dy = bytes.Below(3) - 1;
            for (int k = 0; k < hits; ++k) {
                const int32_t x = x0 + k * (dx ? dx * step : 0) + bytes.Below(2);
                const int32_t y = y0 + k * (dy ? dy * step : 0) + bytes.Below(2);
                Set(classes, w, h, x, y, kCountsAsConfirm);
                Set(classes, w, h, x + 1, y, kCountsAsTrigger);
            }
        }
    }
    return classes;
}

StripArea PickStrip(FuzzedDataProvider& in, int32_t w, int32_t h) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return StripArea{kLargestPosition, kLargestPosition};  // nowhere on the plane
        case 1:
            return StripArea{in.ConsumeIntegralInRange<int32_t>(0, kLargestPosition),
                             in.ConsumeIntegralInRange<int32_t>(0, kLargestPosition)};
        default:
            return StripArea{in.ConsumeIntegralInRange<int32_t>(0, w + 1),
                             in.ConsumeIntegralInRange<int32_t>(0, h + 1)};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int32_t w = 1, h = 1;
    if (!fuzz::PickSize(in, kMostPixels, w, h)) return -1;
    const StripArea strip = PickStrip(in, w, h);
    // The key-colour test's least cluster, the learned detector's, or any.
    const uint8_t least_roll = in.ConsumeIntegral<uint8_t>();
    const int32_t least = least_roll < 100   ? kLeastClusterHits
                          : least_roll < 200 ? kLeastLearnedClusterHits
                                             : in.ConsumeIntegralInRange<int32_t>(1, 96);
    const bool used_before = in.ConsumeBool();
    fuzz::Bytes bytes{in, in.ConsumeIntegral<uint32_t>() | 1u};
    const std::vector<uint8_t> classes = PaintClasses(bytes, w, h);
    const size_t pixels = classes.size();

    std::vector<uint8_t> plain = classes;
    DropSmallHitClustersPlain(plain.data(), w, h, strip, least);
    std::vector<uint8_t> hits(pixels);
    HitsOfClasses(classes.data(), w, h, hits.data());
    for (size_t i = 0; i < pixels; ++i) {
        const int32_t x = static_cast<int32_t>(i % static_cast<size_t>(w)), y = static_cast<int32_t>(i / size_t(w));
        const bool may_lose = hits[i] && !strip.Holds(x, y);
        Check(plain[i] == classes[i] || (may_lose && plain[i] == (classes[i] & ~kCountsAsConfirm)),
              "the plain walk changed what it may not");
    }

    HitClusters clusters;
    if (used_before) {
        // Buffers of another plane's size left over from before.
        fuzz::Bytes other_bytes{in, bytes.state ^ 0x9E3779B9u};
        const int32_t ow = 1 + other_bytes.Below(96), oh = 1 + other_bytes.Below(96);
        std::vector<uint8_t> other = PaintClasses(other_bytes, ow, oh);
        clusters.DropSmall(other.data(), ow, oh, StripArea{0, 0}, least);
    }
    std::vector<uint8_t> fast = classes;
    clusters.DropSmall(fast.data(), w, h, strip, least);
    Check(fast == plain, "the clusters differ from the plain walk's");
    const uint8_t* kept = clusters.WithoutSmall(classes.data(), w, h, strip, least);
    Check(std::memcmp(kept, plain.data(), pixels) == 0, "WithoutSmall differs from the plain walk's");
    return 0;
}
