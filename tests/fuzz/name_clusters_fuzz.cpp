// Fuzz target for the clusters of the learned detector's name pixels. The input decides the size
// (1 x 1 to 4096 x 2304 within a budget of pixels), the reach, the threshold and sure level, the
// logits (patches of name pixels in densities of their own, lines of them a step apart around the
// reach, logits at the extremes of int32_t) and the luma under them. Checked on every input:
//   - NameClusters gives the plain walk's clusters, in its order, field for field;
//   - every name pixel lies in one cluster's bounds, the clusters' pixels add up to the frame's
//     name pixels, and a cluster's sure box lies inside its box;
//   - one NameClusters, used again on a frame of another size first, gives the same.
#include <algorithm>
#include <limits>

#include "names/name_clusters.h"
#include "tests/fuzz/fuzz_planes.h"

namespace {

constexpr const char* kTarget = "name_clusters_fuzz";
constexpr int64_t kMostPixels = 1 << 18;

void Check(bool ok, const char* what) {
    if (!ok) fuzz::Fail(kTarget, what);
}

struct Frame {
    int32_t w = 1, h = 1;
    NameLogits logits;
    std::vector<uint8_t> luma;
    LumaPlane Luma() const { return LumaPlane{luma.data(), w}; }
    int32_t& At(int32_t x, int32_t y) { return logits.logits[static_cast<size_t>(y) * 2 * logits.blocks_w + x]; }
};

int32_t PickLogit(fuzz::Bytes& bytes, int32_t threshold, int32_t sure_level) {
    switch (bytes.Below(6)) {
        case 0: return std::numeric_limits<int32_t>::max();
        case 1: return threshold;
        case 2: return sure_level;
        case 3: return sure_level - 1;
        default: return threshold + bytes.Below(1 << 15) * 64;
    }
}

Frame Paint(fuzz::Bytes& bytes, int32_t w, int32_t h, int32_t threshold, int32_t sure_level, int32_t reach) {
    Frame f;
    f.w = w;
    f.h = h;
    f.logits.blocks_w = (w + 1) / 2;
    f.logits.blocks_h = (h + 1) / 2;
    f.logits.logits.assign(4 * static_cast<size_t>(f.logits.blocks_w) * static_cast<size_t>(f.logits.blocks_h),
                           bytes.Next() < 128 ? kNoNameLogit : threshold - 1);
    f.luma.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (uint8_t& v : f.luma) v = bytes.Next();
    const int shapes = 1 + bytes.Below(12);
    for (int i = 0; i < shapes; ++i) {
        const int32_t x0 = bytes.Below(w), y0 = bytes.Below(h);
        if (bytes.Next() < 128) {
            const int32_t pw = 1 + bytes.Below(std::min(w, 48)), ph = 1 + bytes.Below(std::min(h, 48));
            const int density = bytes.Next();
            for (int32_t y = y0; y < std::min(h, y0 + ph); ++y)
                for (int32_t x = x0; x < std::min(w, x0 + pw); ++x)
                    if (bytes.Next() < density) f.At(x, y) = PickLogit(bytes, threshold, sure_level);
        } else {
            // Name pixels a step apart, the step around the reach, in some direction.
            const int count = 1 + bytes.Below(64);
            const int32_t step = 1 + bytes.Below(reach + 2);
            const int dx = bytes.Below(3) - 1, dy = bytes.Below(3) - 1;
            for (int k = 0; k < count; ++k) {
                const int32_t x = x0 + k * dx * step, y = y0 + k * dy * step;
                if (x >= 0 && y >= 0 && x < w && y < h) f.At(x, y) = PickLogit(bytes, threshold, sure_level);
            }
        }
    }
    return f;
}

bool Same(const NameCluster& a, const NameCluster& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.sure_x0 == b.sure_x0 &&
           a.sure_y0 == b.sure_y0 && a.sure_x1 == b.sure_x1 && a.sure_y1 == b.sure_y1 && a.pixels == b.pixels &&
           a.sure == b.sure && a.peak == b.peak && a.down_steps == b.down_steps && a.right_steps == b.right_steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int32_t w = 1, h = 1;
    if (!fuzz::PickSize(in, kMostPixels, w, h)) return -1;
    const int32_t reach = in.ConsumeIntegralInRange<int32_t>(1, 9);
    const int32_t threshold = in.ConsumeBool() ? in.ConsumeIntegral<int32_t>() / 2 : 0;
    const int32_t sure_level = threshold + in.ConsumeIntegralInRange<int32_t>(0, 1 << 20);
    const bool used_before = in.ConsumeBool();
    fuzz::Bytes bytes{in, in.ConsumeIntegral<uint32_t>() | 1u};
    Frame f = Paint(bytes, w, h, threshold, sure_level, reach);

    const std::vector<NameCluster> plain = NameClustersPlain(f.logits, f.Luma(), w, h, threshold, sure_level, reach);
    int64_t named = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (f.At(x, y) >= threshold) {
                ++named;
                Check(
                    std::any_of(plain.begin(), plain.end(),
                                [&](const NameCluster& c) { return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1; }),
                    "a name pixel lies in no cluster's bounds");
            }
    int64_t counted = 0;
    for (const NameCluster& c : plain) {
        counted += c.pixels;
        Check(c.sure <= c.pixels && c.pixels > 0, "a cluster's counts are off");
        Check(c.sure == 0 || (c.sure_x0 >= c.x0 && c.sure_x1 <= c.x1 && c.sure_y0 >= c.y0 && c.sure_y1 <= c.y1),
              "a sure box reaches out of its cluster");
    }
    Check(counted == named, "the clusters' pixels are not the frame's name pixels");

    NameClusters clusters;
    if (used_before) {
        fuzz::Bytes other_bytes{in, bytes.state ^ 0x9E3779B9u};
        const int32_t ow = 1 + other_bytes.Below(96), oh = 1 + other_bytes.Below(96);
        const Frame other = Paint(other_bytes, ow, oh, threshold, sure_level, reach);
        clusters.Find(other.logits, other.Luma(), ow, oh, threshold, sure_level, reach);
    }
    const std::vector<NameCluster>& fast = clusters.Find(f.logits, f.Luma(), w, h, threshold, sure_level, reach);
    Check(fast.size() == plain.size(), "the union-find finds another number of clusters");
    for (size_t i = 0; i < plain.size(); ++i) Check(Same(fast[i], plain[i]), "a cluster differs from the plain walk's");
    return 0;
}
