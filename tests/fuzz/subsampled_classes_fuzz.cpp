// Fuzz target for the key classes of subsampled video. The input decides the picture (1 x 1 to
// 4096 x 2304 within a budget of pixels, any chroma layout, 8 or 10 bits, any matrix and range, a ground with text and
// blocks of key colours and noise), the tolerance settings and the rows' padding. Checked on
// every input:
//   - SubsampledClassifier gives the plane SubsampledClassesPlain gives, byte for byte;
//   - classified band by band (bands of whole chroma blocks, in any order) it gives the same, and
//     a band writes its own rows only;
//   - only the two class bits are set, and nothing beyond each row's width nor around the plane
//     is written.
// The planes end where their last row does, so AddressSanitizer catches a read past them.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>

#include "masking/class_detection.h"
#include "names/matrix_coefficients.h"
#include "names/subsampled_classes.h"
#include "tests/fuzz/fuzz_planes.h"

namespace {

constexpr const char* kTarget = "subsampled_classes_fuzz";
constexpr int64_t kMostPixels = 1 << 18;
constexpr uint8_t kUnwritten = 0xC3;
constexpr int32_t kGuard = 64;

void Check(bool ok, const char* what) {
    if (!ok) fuzz::Fail(kTarget, what);
}

// The two tolerance settings (0 to 500 in the host's units, 0 by default), a few pairs of them:
// each pair and coding has its own tables.
constexpr int32_t kTolerances[][2] = {{0, 0}, {0, 500}, {500, 0}, {40, 120}, {500, 500}};

// The classifiers made so far: a table per coding and tolerances costs more than a small run.
const SubsampledClassifier& ClassifierFor(const YuvCoding& coding, const int* matrix, int32_t luma, int32_t chroma,
                                          const CodedKeys& keys, SubsampledTolerances tolerances) {
    static std::map<std::tuple<const int*, bool, int32_t, int32_t>, std::unique_ptr<SubsampledClassifier>> made;
    auto& classifier = made[{matrix, coding.full_range, luma, chroma}];
    if (!classifier) classifier = std::make_unique<SubsampledClassifier>(keys, tolerances);
    return *classifier;
}

struct GuardedClasses {
    std::vector<uint8_t> block;
    int32_t stride, height;
    GuardedClasses(int32_t stride_, int32_t height_)
        : block(static_cast<size_t>(stride_) * static_cast<size_t>(height_) + 2 * kGuard, kUnwritten),
          stride(stride_),
          height(height_) {}
    uint8_t* plane() { return block.data() + kGuard; }
    const uint8_t* row(int32_t y) const { return block.data() + kGuard + static_cast<ptrdiff_t>(y) * stride; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Geometry g;
    if (!fuzz::PickSize(in, kMostPixels, g.width, g.height)) return -1;
    fuzz::PickLayout(in, g);
    const int colour_space = in.ConsumeIntegralInRange<int>(-1, 18);
    const bool full_range = in.ConsumeBool();
    const int depth = in.ConsumeBool() ? 10 : 8;
    const auto& tolerance_settings = kTolerances[in.ConsumeIntegralInRange<size_t>(0, std::size(kTolerances) - 1)];
    const int32_t luma_tolerance = tolerance_settings[0], chroma_tolerance = tolerance_settings[1];
    const int padding = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(1, 40) : 0;
    const int32_t class_padding = in.ConsumeIntegralInRange<int32_t>(0, 2) == 0 ? in.ConsumeIntegralInRange(1, 9) : 0;

    const YuvCoding coding = YuvCodingOf(colour_space, full_range);
    const CodedKeys keys = KeysInCoding(coding);
    const SubsampledTolerances tolerances = SubsampledTolerancesFor(luma_tolerance, chroma_tolerance);
    const SubsampledClassifier& classifier =
        ClassifierFor(coding, MatrixCoefficients(colour_space), luma_tolerance, chroma_tolerance, keys, tolerances);

    fuzz::Palette palette;
    for (const CodedKey& k : keys.confirm) palette.letters.push_back({k.y, k.cb, k.cr});
    for (const CodedKey& k : keys.trigger) palette.outlines.push_back({k.y, k.cb, k.cr});
    fuzz::Bytes bytes{in, in.ConsumeIntegral<uint32_t>() | 1u};
    const fuzz::Picture picture = fuzz::Paint(bytes, g.width, g.height, palette);
    const fuzz::Planes decoded = fuzz::Decode(bytes, picture, g, depth, padding);
    const SubsampledPlanes planes{
        decoded.y.data(), decoded.y_stride, decoded.cb.data(), decoded.cr.data(), decoded.chroma_stride,
        g.width,          g.height,         g.shift_x,         g.shift_y};

    const int32_t stride = g.width + class_padding;
    GuardedClasses plain(stride, g.height), fast(stride, g.height), banded(stride, g.height);
    SubsampledClassesPlain(planes, keys, tolerances, plain.plane(), stride);
    classifier.Classify(planes, fast.plane(), stride);
    Check(plain.block == fast.block, "the classifier differs from the plain classes");
    for (int32_t y = 0; y < g.height; ++y) {
        for (int32_t x = 0; x < g.width; ++x)
            Check((plain.row(y)[x] & ~(kCountsAsTrigger | kCountsAsConfirm)) == 0, "a class byte holds other bits");
        for (int32_t x = g.width; x < stride; ++x) Check(plain.row(y)[x] == kUnwritten, "written past a row's end");
    }
    for (int32_t i = 0; i < kGuard; ++i)
        Check(plain.block[static_cast<size_t>(i)] == kUnwritten &&
                  plain.block[plain.block.size() - 1 - size_t(i)] == kUnwritten,
              "written around the plane");

    // Bands of whole chroma blocks, as the command's threads take them, done in an order the input
    // picks; one band alone first, which must leave every other row as it was.
    const int32_t block_rows = 1 << g.shift_y;
    const int32_t band_rows = block_rows * in.ConsumeIntegralInRange<int32_t>(1, 20);
    const int32_t bands = (g.height + band_rows - 1) / band_rows;
    const int32_t alone = in.ConsumeIntegralInRange<int32_t>(0, bands - 1);
    classifier.ClassifyRows(planes, banded.plane(), stride, alone * band_rows,
                            std::min(g.height, (alone + 1) * band_rows));
    for (int32_t y = 0; y < g.height; ++y) {
        const bool inside = y >= alone * band_rows && y < (alone + 1) * band_rows;
        if (inside) {
            Check(std::memcmp(banded.row(y), plain.row(y), static_cast<size_t>(stride)) == 0,
                  "a band's rows differ from the whole plane's");
        } else {
            for (int32_t x = 0; x < stride; ++x) Check(banded.row(y)[x] == kUnwritten, "a band wrote another's rows");
        }
    }
    std::vector<int32_t> order(static_cast<size_t>(bands));
    for (int32_t b = 0; b < bands; ++b) order[static_cast<size_t>(b)] = b;
    for (int32_t b = bands - 1; b > 0; --b)
        std::swap(order[static_cast<size_t>(b)], order[static_cast<size_t>(bytes.Below(b + 1))]);
    for (const int32_t b : order)
        classifier.ClassifyRows(planes, banded.plane(), stride, b * band_rows, std::min(g.height, (b + 1) * band_rows));
    Check(banded.block == plain.block, "the plane in bands differs from the whole plane");
    return 0;
}
