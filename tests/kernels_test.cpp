// Every fast kernel against the plain one, byte for byte, on random rows and frames: odd widths,
// w < max_w and w == max_w, values at the 16-bit extremes, tolerances 0 and large, and random
// mark codes. Each kernel selection the processor offers is forced in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "masking/cpu_features.h"
#include "masking/filter_proc.h"
#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "masking/mark_codes.h"
#include "masking/work_maps.h"
#include "tests/test_frame.h"

namespace {

struct Selection {
    const char* name;
    const KernelSelection* selection;  // nullptr: what the filter runs, BestKernels()
};

// gtest prints the parameter of a test by its name.
void PrintTo(const Selection& s, std::ostream* out) { *out << s.name; }

// Every fast selection of the build's table, and the filter's own choice.
std::vector<Selection> FastSelections() {
    std::vector<Selection> selections;
    for (const KernelSelection& s : KernelSelections())
        if (s.features != 0) selections.push_back({s.name, &s});
    selections.push_back({"best", nullptr});
    return selections;
}

class Kernels : public testing::TestWithParam<Selection> {
protected:
    void SetUp() override {
        const Selection s = GetParam();
        if (s.selection == nullptr) {
            fast_ = BestKernels();
            return;
        }
        if ((CpuFeatures() & s.selection->features) != s.selection->features)
            GTEST_SKIP() << "this processor lacks " << s.name << ": its kernels cannot run here";
        fast_ = s.selection->kernels();
    }
    KernelSet fast_{};
    const KernelSet& plain_ = PlainKernels();
};

std::string SelectionName(const testing::TestParamInfo<Selection>& info) { return info.param.name; }

// ---- random input -------------------------------------------------------------------------------

const Tolerances kTolerances[] = {{0, 0},     {3, 5},         {8, 8},           {500, 500},    {0, 500},
                                  {500, 0},   {28000, 28000}, {28001, 3},       {-1, 5},       {5, -1},
                                  {40000, 1}, {32767, 32767}, {100000, 100000}, {INT32_MAX, 0}};

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Pixels near the key colours (within and just outside the tolerances in use), white, the 16-bit
// extremes and random values.
PixelYC RandomPixel(std::mt19937& rng, Tolerances t) {
    const int kind = static_cast<int>(rng() % 10);
    auto near = [&](int32_t v, int32_t tol) -> int16_t {
        const int32_t spread = tol < 0 ? 2 : tol > 1000 ? 1000 : tol + 2;
        return Clamp16(v + static_cast<int32_t>(rng() % (2 * spread + 1)) - spread);
    };
    auto key_pixel = [&](const KeyColour& k) {
        return PixelYC{near(k.y, t.luma), near(k.cb, t.chroma), near(k.cr, t.chroma)};
    };
    switch (kind) {
        case 0:
        case 1: return key_pixel(TriggerKeys[rng() % 9]);
        case 2:
        case 3: return key_pixel(ConfirmKeys[rng() % 11]);
        case 4: {
            const KeyColour& k = TriggerKeys[rng() % 9];
            return PixelYC{static_cast<int16_t>(k.y), static_cast<int16_t>(k.cb), static_cast<int16_t>(k.cr)};
        }
        case 5: return PixelYC{4096, static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
        case 6: {
            const int16_t extremes[] = {-32768, -32767, 32767, 32766, 0, -1};
            return PixelYC{extremes[rng() % 6], extremes[rng() % 6], extremes[rng() % 6]};
        }
        default: return PixelYC{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
    }
}

uint8_t RandomCode(std::mt19937& rng, uint8_t favoured, int favoured_percent) {
    static const uint8_t codes[] = {MarkNone, MarkCandidate, MarkHit,   MarkPending,
                                    MarkBlur, MarkFill1,     MarkFill2, 0xFF};
    if (static_cast<int>(rng() % 100) < favoured_percent) return favoured;
    return codes[rng() % 8];
}

// Row widths and strides: odd and even, short rows, rows with w == stride and w < stride, and
// strides below what the fast kernels take on (they hand those to the plain kernels).
struct RowShape {
    int32_t n;
    int32_t stride;
};
std::vector<RowShape> RowShapes(std::mt19937& rng) {
    std::vector<RowShape> shapes = {{1, 64},  {15, 64},   {16, 64},   {17, 64},     {31, 64}, {64, 64},
                                    {63, 64}, {100, 107}, {513, 513}, {1025, 1030}, {7, 7},   {40, 40},
                                    {0, 80},  {200, 210}, {511, 600}, {512, 512},   {33, 96}, {97, 97}};
    for (int i = 0; i < 30; ++i) {
        const int32_t stride = 64 + static_cast<int32_t>(rng() % 1200);
        const int32_t n = rng() % 3 == 0 ? stride : 1 + static_cast<int32_t>(rng() % stride);
        shapes.push_back({n, stride});
    }
    return shapes;
}

// The first differing byte of two buffers, or -1.
ptrdiff_t FirstDifference(const void* a, const void* b, size_t bytes) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < bytes; ++i)
        if (x[i] != y[i]) return static_cast<ptrdiff_t>(i);
    return -1;
}

// ---- row kernels --------------------------------------------------------------------------------

// A row to scan: pixels near the keys with a share of exact triggers, or long runs of black (as in
// fades) broken by a few such pixels, and the cells of rows -3..3 around it, with slack (the
// kernels may rewrite bytes unchanged).
struct ScanRow {
    std::vector<PixelYC> pixels;
    std::vector<uint8_t> cells;
    size_t bytes;
    ptrdiff_t origin;  // the scanned row's cell 0
};
ScanRow RandomScanRow(std::mt19937& rng, RowShape shape, Tolerances t) {
    ScanRow row;
    const int density = static_cast<int>(rng() % 4);  // how many pixels are exact triggers
    const bool black_runs = rng() % 3 == 0;
    row.pixels.resize(static_cast<size_t>(shape.n) + 1);
    int32_t black_left = 0;
    for (PixelYC& p : row.pixels) {
        if (black_runs && black_left == 0 && rng() % 4 == 0) black_left = 1 + static_cast<int32_t>(rng() % 100);
        p = RandomPixel(rng, t);
        if (black_left > 0) {
            --black_left;
            p = PixelYC{0, 0, 0};
        }
        if (static_cast<int>(rng() % 4) < density) p = PixelYC{0, 0, 0};
    }
    row.bytes = static_cast<size_t>(shape.stride) * 7 + 64;
    row.cells.resize(row.bytes);
    for (uint8_t& c : row.cells) c = RandomCode(rng, MarkNone, 60);
    row.origin = 3 * shape.stride;
    return row;
}

TEST_P(Kernels, ScanTriggersRowMatchesPlain) {
    std::mt19937 rng(1);
    for (const RowShape shape : RowShapes(rng))
        for (const Tolerances t : kTolerances) {
            const ScanRow row = RandomScanRow(rng, shape, t);
            const std::vector<PixelYC>& pixels = row.pixels;
            const size_t bytes = row.bytes;
            const ptrdiff_t origin = row.origin;
            std::vector<uint8_t> expected = row.cells, actual = row.cells;
            const bool e = plain_.scan_triggers_row(pixels.data(), shape.n, t, expected.data() + origin, shape.stride);
            const bool a = fast_.scan_triggers_row(pixels.data(), shape.n, t, actual.data() + origin, shape.stride);
            const ptrdiff_t at = FirstDifference(expected.data(), actual.data(), bytes);
            ASSERT_TRUE(e == a && at < 0)
                << "n " << shape.n << " stride " << shape.stride << " tolerances " << t.luma << "/" << t.chroma
                << ": result " << e << " vs " << a << ", first differing cell at offset " << at - origin;
        }
}

// The notes a scan leaves: bit x % 8 of byte x / 8 for each pixel of a confirm colour.
std::vector<uint8_t> ConfirmNotes(const std::vector<PixelYC>& pixels, int32_t n, Tolerances t) {
    std::vector<uint8_t> notes(static_cast<size_t>(n + 7) / 8, 0);
    for (int32_t x = 0; x < n; ++x)
        if (MatchesAnyKey(pixels[static_cast<size_t>(x)], ConfirmKeys, t.luma, t.chroma))
            notes[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(1u << (x % 8));
    return notes;
}

// A row to confirm: pixels near the keys, and its cells with a random share of candidates.
struct ConfirmRowInput {
    std::vector<PixelYC> pixels;
    std::vector<uint8_t> cells;
    int candidates;  // percent
};
ConfirmRowInput RandomConfirmRow(std::mt19937& rng, RowShape shape, Tolerances t) {
    ConfirmRowInput row;
    row.pixels.resize(static_cast<size_t>(shape.n) + 1);
    for (PixelYC& p : row.pixels) p = RandomPixel(rng, t);
    row.candidates = static_cast<int>(rng() % 101);
    row.cells.resize(static_cast<size_t>(shape.n) + 64);
    for (uint8_t& c : row.cells) c = RandomCode(rng, MarkCandidate, row.candidates);
    return row;
}

// The fast confirm, and the confirm from a scan's notes (plain and fast), against the plain confirm.
TEST_P(Kernels, ConfirmRowMatchesPlain) {
    std::mt19937 rng(2);
    for (const RowShape shape : RowShapes(rng))
        for (const Tolerances t : kTolerances) {
            const ConfirmRowInput row = RandomConfirmRow(rng, shape, t);
            const std::vector<PixelYC>& pixels = row.pixels;
            const std::vector<uint8_t>& start = row.cells;
            const std::vector<uint8_t> notes = ConfirmNotes(pixels, shape.n, t);
            std::vector<uint8_t> expected = start;
            const bool e = plain_.confirm_row(pixels.data(), expected.data(), shape.n, t);
            const struct {
                const char* how;
                std::function<bool(uint8_t*)> confirm;
            } ways[] = {
                {"fast", [&](uint8_t* cells) { return fast_.confirm_row(pixels.data(), cells, shape.n, t); }},
                {"plain from notes",
                 [&](uint8_t* cells) { return plain_.confirm_noted_row(notes.data(), cells, shape.n); }},
                {"fast from notes",
                 [&](uint8_t* cells) { return fast_.confirm_noted_row(notes.data(), cells, shape.n); }},
            };
            for (const auto& way : ways) {
                std::vector<uint8_t> actual = start;
                const bool a = way.confirm(actual.data());
                const ptrdiff_t at = FirstDifference(expected.data(), actual.data(), start.size());
                ASSERT_TRUE(e == a && at < 0)
                    << way.how << ", n " << shape.n << " tolerances " << t.luma << "/" << t.chroma << " candidates "
                    << row.candidates << "%: result " << e << " vs " << a << ", first differing cell " << at;
            }
        }
}

// The scan that notes confirm colours marks what scan_triggers_row marks, and its notes hold each
// pixel's confirm test; it writes no note byte past the row's. Plain and fast alike.
TEST_P(Kernels, ScanNotingConfirmsRowMatchesPlainScanAndNotes) {
    std::mt19937 rng(11);
    constexpr uint8_t kGuard = 0xA5;
    for (const RowShape shape : RowShapes(rng))
        for (const Tolerances t : kTolerances) {
            const ScanRow row = RandomScanRow(rng, shape, t);
            const std::vector<PixelYC>& pixels = row.pixels;
            const std::vector<uint8_t>& start = row.cells;
            const size_t bytes = row.bytes;
            const ptrdiff_t origin = row.origin;
            std::vector<uint8_t> expected = start;
            const bool e = plain_.scan_triggers_row(pixels.data(), shape.n, t, expected.data() + origin, shape.stride);
            std::vector<uint8_t> expected_notes = ConfirmNotes(pixels, shape.n, t);
            expected_notes.push_back(kGuard);
            for (const KernelSet* kernels : {&plain_, static_cast<const KernelSet*>(&fast_)}) {
                std::vector<uint8_t> actual = start, notes(expected_notes.size(), kGuard);
                const bool a = kernels->scan_noting_confirms_row(pixels.data(), shape.n, t, actual.data() + origin,
                                                                 shape.stride, notes.data());
                const ptrdiff_t at = FirstDifference(expected.data(), actual.data(), bytes);
                ASSERT_TRUE(e == a && at < 0 && notes == expected_notes)
                    << kernels->name << ", n " << shape.n << " stride " << shape.stride << " tolerances " << t.luma
                    << "/" << t.chroma << ": result " << e << " vs " << a << ", first differing cell at offset "
                    << at - origin << ", first differing note byte "
                    << FirstDifference(expected_notes.data(), notes.data(), notes.size());
            }
        }
}

// With both tolerances 0 a fast kernel may find a pixel's one possible key by its luma alone; every
// 16-bit value of each component, with the other two a key's, shows that no other luma, and no
// pixel off its key in one component, is taken for a key.
TEST_P(Kernels, ExactMatchingTakesEveryValueOfEachComponent) {
    std::vector<KeyColour> keys(std::begin(TriggerKeys), std::end(TriggerKeys));
    keys.insert(keys.end(), std::begin(ConfirmKeys), std::end(ConfirmKeys));
    constexpr int32_t kValues = 65536, kStride = kValues + 64;
    const Tolerances exact{0, 0};
    std::vector<PixelYC> pixels(kValues);
    for (const KeyColour& key : keys)
        for (int component = 0; component < 3; ++component) {
            for (int32_t i = 0; i < kValues; ++i) {
                int32_t values[3] = {key.y, key.cb, key.cr};
                values[component] = i - 32768;
                pixels[static_cast<size_t>(i)] = PixelYC{
                    static_cast<int16_t>(values[0]), static_cast<int16_t>(values[1]), static_cast<int16_t>(values[2])};
            }
            std::vector<uint8_t> expected(static_cast<size_t>(kStride) * 3 + 64, MarkNone), actual = expected;
            const bool e = plain_.scan_triggers_row(pixels.data(), kValues, exact, expected.data() + kStride, kStride);
            const bool a = fast_.scan_triggers_row(pixels.data(), kValues, exact, actual.data() + kStride, kStride);
            ASSERT_TRUE(e == a && expected == actual)
                << "trigger test, key " << key.y << "/" << key.cb << "/" << key.cr << ", component " << component
                << ", first differing cell at offset "
                << FirstDifference(expected.data(), actual.data(), expected.size()) - kStride;

            std::vector<uint8_t> noting = std::vector<uint8_t>(expected.size(), MarkNone), notes(kValues / 8);
            const bool n = fast_.scan_noting_confirms_row(pixels.data(), kValues, exact, noting.data() + kStride,
                                                          kStride, notes.data());
            ASSERT_TRUE(e == n && expected == noting && notes == ConfirmNotes(pixels, kValues, exact))
                << "noting scan, key " << key.y << "/" << key.cb << "/" << key.cr << ", component " << component;

            std::vector<uint8_t> confirm_expected(kValues, MarkCandidate), confirm_actual = confirm_expected;
            const bool ce = plain_.confirm_row(pixels.data(), confirm_expected.data(), kValues, exact);
            const bool ca = fast_.confirm_row(pixels.data(), confirm_actual.data(), kValues, exact);
            ASSERT_TRUE(ce == ca && confirm_expected == confirm_actual)
                << "confirm test, key " << key.y << "/" << key.cb << "/" << key.cr << ", component " << component
                << ", first differing cell "
                << FirstDifference(confirm_expected.data(), confirm_actual.data(), kValues);
        }
}

// Rows of hits expanded over a stretch of rows, against the plain kernel row by row: flags that
// skip rows, hits near both ends of a row (whose blocks wrap onto the row above), rows as wide as
// the fast kernels take and wider, and a long run of rows with one hit in each.
TEST_P(Kernels, ExpandRowsMatchPlain) {
    std::mt19937 rng(3);
    std::vector<RowShape> shapes = RowShapes(rng);
    for (const RowShape wide :
         {RowShape{2049, 2049}, RowShape{3000, 3016}, RowShape{4100, 4100}, RowShape{8192, 8200}, RowShape{8193, 8193}})
        shapes.push_back(wide);
    for (const RowShape shape : shapes)
        for (int density : {0, 1, 5, 30, 70, 100})
            for (uint8_t code : {MarkPending, MarkBlur, MarkFill1}) {
                // Once, a long run of rows.
                const bool long_run = shape.n == 64 && shape.stride == 64 && code == MarkBlur && density == 5;
                const int32_t rows = long_run ? 4200 : 1 + static_cast<int32_t>(rng() % 40);
                // Rows -11..rows + 1, with slack on both sides.
                const ptrdiff_t origin = 11 * ptrdiff_t{shape.stride} + 128;
                const size_t bytes = static_cast<size_t>(origin) + static_cast<size_t>(rows + 2) * shape.stride + 128;
                std::vector<uint8_t> start(bytes);
                for (uint8_t& c : start) c = RandomCode(rng, MarkHit, density);
                std::vector<uint8_t> start_flags(static_cast<size_t>(rows) + 11);
                for (uint8_t& f : start_flags) f = RandomCode(rng, MarkHit, 70);
                if (long_run) {  // one hit a row, so that every row's blocks show
                    std::fill(start.begin(), start.end(), MarkNone);
                    std::fill(start_flags.begin(), start_flags.end(), MarkHit);
                    for (int32_t k = 0; k < rows; ++k)
                        start[static_cast<size_t>(origin + k * 64 + static_cast<int32_t>(rng() % 64))] = MarkHit;
                }
                const int32_t k0 = long_run ? 3 : static_cast<int32_t>(rng() % static_cast<uint32_t>(rows));
                const int32_t k1 =
                    long_run ? rows : k0 + 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(rows - k0));
                std::vector<uint8_t> expected = start, actual = start;
                std::vector<uint8_t> expected_flags = start_flags, actual_flags = start_flags;
                plain_.expand_rows(expected.data() + origin, expected_flags.data() + 11, k0, k1, shape.n, shape.stride,
                                   code);
                fast_.expand_rows(actual.data() + origin, actual_flags.data() + 11, k0, k1, shape.n, shape.stride,
                                  code);
                const ptrdiff_t at = FirstDifference(expected.data(), actual.data(), bytes);
                ASSERT_TRUE(at < 0 && expected_flags == actual_flags)
                    << "n " << shape.n << " stride " << shape.stride << " rows " << k0 << ".." << k1 << " hits "
                    << density << "% code " << int(code) << ": first differing cell at offset " << at - origin
                    << ", first differing flag "
                    << FirstDifference(expected_flags.data(), actual_flags.data(), expected_flags.size()) - 11;
            }
}

TEST_P(Kernels, PairRowMatchesPlain) {
    std::mt19937 rng(4);
    for (const RowShape shape : RowShapes(rng))
        for (int type : {2, 3})
            for (int density : {0, 20, 60, 95}) {
                const ptrdiff_t distance = type == 3 ? 11 * ptrdiff_t{shape.stride} + 25 : 25;
                const size_t bytes = static_cast<size_t>(distance) + 2 * static_cast<size_t>(shape.stride) + 64;
                std::vector<uint8_t> start(bytes);
                for (uint8_t& c : start) c = RandomCode(rng, MarkPending, density);
                std::vector<uint8_t> expected = start, actual = start;
                const ptrdiff_t origin = distance + 16;
                const uint8_t code = rng() % 2 ? MarkBlur : MarkFill1;
                const bool e = plain_.pair_row(expected.data() + origin, shape.n, distance, code);
                const bool a = fast_.pair_row(actual.data() + origin, shape.n, distance, code);
                const ptrdiff_t at = FirstDifference(expected.data(), actual.data(), bytes);
                ASSERT_TRUE(e == a && at < 0)
                    << "n " << shape.n << " type " << type << " pending " << density << "%: result " << e << " vs " << a
                    << ", first differing cell at " << at - origin;
            }
}

TEST_P(Kernels, PaintRowMatchesPlain) {
    std::mt19937 rng(5);
    for (const RowShape shape : RowShapes(rng))
        for (int run_length : {1, 3, 17, 200}) {
            std::vector<PixelYC> in(static_cast<size_t>(shape.stride));
            for (PixelYC& p : in) p = RandomPixel(rng, Tolerances{0, 0});
            std::vector<uint8_t> cells(static_cast<size_t>(shape.stride) + 16);
            for (size_t i = 0; i < cells.size();) {
                const uint8_t code = RandomCode(rng, MarkNone, 30);
                const size_t run = 1 + rng() % run_length;
                for (size_t j = 0; j < run && i < cells.size(); ++j) cells[i++] = code;
            }
            const PixelYC colour1 = RandomPixel(rng, Tolerances{0, 0}), colour2 = RandomPixel(rng, Tolerances{0, 0});
            std::vector<PixelYC> expected(in.size() + 8, kUntouched), actual = expected, streamed = expected;
            plain_.paint_row(cells.data(), in.data(), expected.data(), shape.n, colour1, colour2);
            fast_.paint_row(cells.data(), in.data(), actual.data(), shape.n, colour1, colour2);
            // The streaming version from an output shifted off 16-byte alignment by 0..15 bytes.
            const size_t shift = rng() % 16;
            std::vector<uint8_t> bytes(streamed.size() * sizeof(PixelYC) + 16);
            std::memcpy(bytes.data() + shift, streamed.data(), streamed.size() * sizeof(PixelYC));
            fast_.paint_row_streaming(cells.data(), in.data(), reinterpret_cast<PixelYC*>(bytes.data() + shift),
                                      shape.n, colour1, colour2);
            StoreFence();
            std::memcpy(streamed.data(), bytes.data() + shift, streamed.size() * sizeof(PixelYC));
            const ptrdiff_t at = FirstDifference(expected.data(), actual.data(), expected.size() * sizeof(PixelYC));
            ASSERT_LT(at, 0) << "n " << shape.n << " runs up to " << run_length << ": first differing pixel "
                             << at / ptrdiff_t{sizeof(PixelYC)};
            const ptrdiff_t streamed_at =
                FirstDifference(expected.data(), streamed.data(), expected.size() * sizeof(PixelYC));
            ASSERT_LT(streamed_at, 0) << "streaming, n " << shape.n << " runs up to " << run_length << " output "
                                      << shift << " bytes off: first differing pixel "
                                      << streamed_at / ptrdiff_t{sizeof(PixelYC)};
        }
}

// ---- blur ---------------------------------------------------------------------------------------

struct BlurCase {
    int32_t w, h, max_w, max_h;
};

// Blurs the frame with both kernel sets into `expected` and `actual` (made here, every pixel
// kUntouched first) and gives the first pixel where they differ, or -1.
ptrdiff_t FirstBlurDifference(const KernelSet& plain, const KernelSet& fast, std::vector<PixelYC>& in,
                              const std::vector<uint8_t>& cells, BlurCase c, std::vector<PixelYC>& expected,
                              std::vector<PixelYC>& actual) {
    const size_t size = static_cast<size_t>(c.max_w) * c.max_h;
    expected.assign(size, kUntouched);
    actual = expected;
    FrameInfo frame{};
    frame.edit_image = in.data();
    frame.w = c.w;
    frame.h = c.h;
    frame.max_w = c.max_w;
    frame.max_h = c.max_h;
    frame.temp_image = expected.data();
    plain.blur_frame(cells.data(), frame, 0, frame.h);
    frame.temp_image = actual.data();
    fast.blur_frame(cells.data(), frame, 0, frame.h);
    const ptrdiff_t at = FirstDifference(expected.data(), actual.data(), size * sizeof(PixelYC));
    return at < 0 ? -1 : at / ptrdiff_t{sizeof(PixelYC)};
}

TEST_P(Kernels, BlurFrameMatchesPlain) {
    std::mt19937 rng(6);
    std::vector<BlurCase> cases = {{64, 60, 64, 60},     {67, 45, 70, 50}, {16, 41, 16, 41},   {33, 38, 40, 38},
                                   {100, 39, 100, 39},   {7, 30, 9, 30},   {129, 80, 131, 90}, {48, 21, 48, 21},
                                   {200, 120, 205, 125}, {5, 5, 5, 5},     {40, 1, 40, 1}};
    for (int i = 0; i < 12; ++i) {
        const int32_t w = 1 + static_cast<int32_t>(rng() % 300), h = 1 + static_cast<int32_t>(rng() % 120);
        cases.push_back({w, h, w + static_cast<int32_t>(rng() % 9), h + static_cast<int32_t>(rng() % 5)});
    }
    for (const BlurCase& c : cases)
        for (int density : {2, 50, 100})
            for (int values : {0, 1, 2}) {  // random, extremes and white, one value per column
                const size_t size = static_cast<size_t>(c.max_w) * c.max_h;
                std::vector<PixelYC> in(size);
                for (size_t i = 0; i < size; ++i) {
                    if (values == 0) in[i] = RandomPixel(rng, Tolerances{0, 0});
                    else if (values == 1) {
                        const int16_t v[] = {-32768, 32767, 4096, 4095, 4097, -1};
                        in[i] = PixelYC{v[rng() % 6], v[rng() % 6], v[rng() % 6]};
                    } else {
                        const int32_t x = static_cast<int32_t>(i % c.max_w);
                        in[i] = rng() % 5 == 0
                                    ? PixelYC{4096, 7, -7}
                                    : PixelYC{Clamp16(x * 517 - 32768), Clamp16(-x * 263), Clamp16(x * 97 - 5000)};
                    }
                }
                std::vector<uint8_t> cells(size + 16);
                for (uint8_t& cell : cells)
                    cell = static_cast<int>(rng() % 100) < density ? uint8_t{MarkBlur} : RandomCode(rng, MarkNone, 50);
                std::vector<PixelYC> expected, actual;
                const ptrdiff_t pixel = FirstBlurDifference(plain_, fast_, in, cells, c, expected, actual);
                if (pixel >= 0) {
                    FAIL() << c.w << "x" << c.h << " in " << c.max_w << "x" << c.max_h << " blur " << density
                           << "% values " << values << ": pixel (" << pixel % c.max_w << ", " << pixel / c.max_w
                           << ") is " << actual[pixel] << ", plain " << expected[pixel];
                }
            }
}

// Blurred row bands with gaps between them. The fast blur keeps the window sums of the rows it
// has blurred and reuses them further down, so the rows before a row decide how its windows are
// found: kept, slid from the one above, or summed afresh. Gaps of 1..31 rows put each of those
// after a gap, at every distance from it; bands touch the top and bottom edges, where a row
// has one window or none, in frames of 20 to 41 rows and about 100.
struct BlurBand {
    int32_t first, rows;
};
struct BlurBandCase {
    int32_t h;
    std::vector<BlurBand> bands;
};

std::vector<BlurBandCase> BlurBandCases() {
    std::vector<BlurBandCase> cases;
    for (int32_t h : {20, 21, 39, 40, 41, 100}) {
        cases.push_back({h, {{0, h}}});                          // every row
        cases.push_back({h, {{0, 12}}});                         // from the top edge
        cases.push_back({h, {{h - 12, 12}}});                    // to the bottom edge
        cases.push_back({h, {{0, 1}, {h - 1, 1}}});              // the edge rows alone
        cases.push_back({h, {{h / 2 - 3, 6}}});                  // the middle
        cases.push_back({h, {{0, 3}, {h / 2, 2}, {h - 3, 3}}});  // short bands
    }
    for (int32_t gap : {1, 9, 10, 11, 19, 20, 21, 29, 30, 31}) {
        // A band long enough to fill the kept sums, then one that reaches the bottom edge.
        cases.push_back({35 + gap + 45, {{0, 35}, {35 + gap, 45}}});
        // Both bands inside the frame, the first too short to leave a window for the second.
        cases.push_back({22 + 15 + gap + 30 + 5, {{22, 15}, {37 + gap, 30}}});
        // Single rows that far apart.
        cases.push_back({100, {{25, 1}, {26 + gap, 1}, {27 + 2 * gap, 1}}});
    }
    return cases;
}

TEST_P(Kernels, BlurFrameMatchesPlainForEveryBandAndGap) {
    std::mt19937 rng(16);
    // Three 64-pixel tiles, the last one partly whole groups and partly single pixels.
    constexpr int32_t w = 150, max_w = 153;
    constexpr int32_t kElsewhere = 130;  // the columns from here on are in the last tile only
    for (const BlurBandCase& c : BlurBandCases())
        for (bool gaps_blurred_elsewhere : {false, true}) {
            const int32_t max_h = c.h + 2;
            const size_t size = static_cast<size_t>(max_w) * max_h;
            std::vector<PixelYC> in(size);
            for (PixelYC& p : in) p = rng() % 6 == 0 ? PixelYC{4096, 3, -3} : RandomPixel(rng, Tolerances{0, 0});
            std::vector<bool> in_band(static_cast<size_t>(c.h), false);
            for (const BlurBand& b : c.bands)
                for (int32_t y = b.first; y < b.first + b.rows; ++y) in_band[static_cast<size_t>(y)] = true;
            std::vector<uint8_t> cells(size + 16, MarkNone);
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t& cell = cells[static_cast<size_t>(y) * max_w + x];
                    if (in_band[static_cast<size_t>(y)]) cell = RandomCode(rng, MarkBlur, 80);
                    else if (gaps_blurred_elsewhere && x >= kElsewhere) cell = MarkBlur;
                    else cell = rng() % 2 ? MarkFill1 : MarkNone;
                }
            std::vector<PixelYC> expected, actual;
            const BlurCase shape{w, c.h, max_w, max_h};
            const ptrdiff_t pixel = FirstBlurDifference(plain_, fast_, in, cells, shape, expected, actual);
            if (pixel >= 0) {
                std::string bands;
                for (const BlurBand& b : c.bands)
                    bands += " " + std::to_string(b.first) + ".." + std::to_string(b.first + b.rows - 1);
                FAIL() << "h " << c.h << ", blurred rows" << bands
                       << (gaps_blurred_elsewhere ? ", other rows blurred from column 130" : "") << ": pixel ("
                       << pixel % max_w << ", " << pixel / max_w << ") is " << actual[pixel] << ", plain "
                       << expected[pixel];
            }
        }
}

// Every quotient the blur can take: each count of 1..21 (the seed and up to 20 samples) with
// every sum its samples reach, the seed 2000 of the luma included.
TEST_P(Kernels, BlurQuotientsMatchPlainForEverySumAndCount) {
    constexpr int32_t kChunk = 4096;
    std::vector<int32_t> sums(kChunk), counts(kChunk), expected(kChunk), actual(kChunk);
    for (int32_t count = 1; count <= 21; ++count) {
        const int32_t lowest = -32768 * (count - 1), highest = 2000 + 32767 * (count - 1);
        std::fill(counts.begin(), counts.end(), count);
        for (int32_t first = lowest; first <= highest; first += kChunk) {
            const int32_t n = std::min(kChunk, highest - first + 1);
            for (int32_t i = 0; i < n; ++i) sums[i] = first + i;
            plain_.blur_quotients(sums.data(), counts.data(), expected.data(), n);
            fast_.blur_quotients(sums.data(), counts.data(), actual.data(), n);
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(actual[i], expected[i]) << "sum " << sums[i] << " count " << count;
        }
    }
}

// ---- whole frames -------------------------------------------------------------------------------

// A frame biased to the key colours: outlined text strokes, dark fills, noise near the keys.
void FillFrame(std::mt19937& rng, TestFrame& frame, Tolerances t) {
    const int style = static_cast<int>(rng() % 4);
    for (int32_t y = 0; y < frame.max_h; ++y)
        for (int32_t x = 0; x < frame.max_w; ++x) {
            PixelYC p = RandomPixel(rng, t);
            if (style == 1)
                p = (x / 3 + y / 4) % 3 == 0 ? PixelYC{0, 0, 0} : (x + y) % 3 == 0 ? PixelYC{4096, 0, 0} : p;
            if (style == 2 && rng() % 3) p = PixelYC{0, 0, 0};
            if (style == 3 && rng() % 2) p = (x % 7 < 2) ? PixelYC{825, 594, -211} : PixelYC{3084, -1, -1};
            frame.In(x, y) = p;
        }
}

// Whole frames with the plain kernels over the whole frame and with the fast ones, run over the
// whole frame or, with `banded`, in bands of a few rows: the maps must agree as well as the frames.
void CheckWholeFrames(const KernelSet& plain, const KernelSet& fast, uint32_t seed, bool banded) {
    std::mt19937 rng(seed);
    struct Geometry {
        int32_t w, h, max_w, max_h;
    };
    std::vector<Geometry> geometries = {{64, 48, 64, 48}, {97, 61, 101, 64}, {130, 70, 130, 75}, {200, 90, 203, 90},
                                        {65, 40, 72, 41}, {33, 25, 40, 30},  {300, 50, 300, 50}};
    for (int i = 0; i < 6; ++i) {
        const int32_t w = 30 + static_cast<int32_t>(rng() % 250), h = 20 + static_cast<int32_t>(rng() % 80);
        geometries.push_back({w, h, w + static_cast<int32_t>(rng() % 4), h + static_cast<int32_t>(rng() % 4)});
    }
    constexpr int32_t kBandRows[] = {1, 2, 3, 7, 12, 13, 19, 20, 33, 64};
    int frames = 0;
    for (const Geometry& g : geometries)
        for (int type = 1; type <= 3; ++type)
            for (int fill = 1; fill <= 5; ++fill) {
                const Tolerances t = kTolerances[rng() % 6];
                TestFrame frame(g.w, g.h, g.max_w, g.max_h);
                FillFrame(rng, frame, t);
                frame.settings[Type] = type;
                frame.settings[Fill1] = fill;
                frame.settings[Fill2] = 1 + static_cast<int32_t>(rng() % 5);
                frame.settings[ChatX] = static_cast<int32_t>(rng() % (g.w + 20));
                frame.settings[ChatY] = static_cast<int32_t>(rng() % (g.h + 5));
                frame.settings[NameFieldX] = static_cast<int32_t>(rng() % (g.w + 5));
                frame.settings[NameFieldY] = static_cast<int32_t>(rng() % (g.h + 5));
                frame.settings[LumaTolerance] = t.luma;
                frame.settings[ChromaTolerance] = t.chroma;
                frame.info.edit_image = frame.input.data();
                frame.info.w = g.w;
                frame.info.h = g.h;
                frame.info.max_w = g.max_w;
                frame.info.max_h = g.max_h;
                const int32_t band_rows = banded ? kBandRows[rng() % std::size(kBandRows)] : g.h;

                // Both runs on maps of their own: the maps must agree as well as the frames.
                const MapLayout layout = LayoutWorkMaps(g.max_w, g.max_h);
                std::vector<uint8_t> marks[2], flags[2];
                std::vector<PixelYC> out[2];
                for (int s = 0; s < 2; ++s) {
                    marks[s].assign(layout.mark_bytes, 0x5A);
                    flags[s].assign(layout.flag_bytes, 0x5A);
                    ClearWorkMaps(layout, marks[s].data(), flags[s].data(), g.max_w, g.h);
                    out[s].assign(frame.input.size(), kUntouched);
                    frame.info.temp_image = out[s].data();
                    const WorkMaps maps = MapsAtOrigin(layout, marks[s].data(), flags[s].data(), g.max_w);
                    if (s == 0) RunPassesInBands(frame.info, frame.settings.data(), t, maps, plain, g.h);
                    else RunPassesInBands(frame.info, frame.settings.data(), t, maps, fast, band_rows);
                }
                const std::string what = testing::PrintToString(g.w) + "x" + testing::PrintToString(g.h) + " in " +
                                         testing::PrintToString(g.max_w) + "x" + testing::PrintToString(g.max_h) +
                                         " type " + testing::PrintToString(type) + " fill1 " +
                                         testing::PrintToString(fill) + " tolerances " +
                                         testing::PrintToString(t.luma) + "/" + testing::PrintToString(t.chroma) +
                                         " bands of " + testing::PrintToString(band_rows) + " rows";
                ASSERT_LT(FirstDifference(flags[0].data(), flags[1].data(), layout.flag_bytes), 0) << what;
                const ptrdiff_t cell = FirstDifference(marks[0].data(), marks[1].data(), layout.mark_bytes);
                ASSERT_LT(cell, 0) << what << ": cell " << cell - ptrdiff_t(layout.mark_origin) << " holds "
                                   << int(marks[1][cell > 0 ? cell : 0]) << ", whole frame "
                                   << int(marks[0][cell > 0 ? cell : 0]);
                const ptrdiff_t at = FirstDifference(out[0].data(), out[1].data(), out[0].size() * sizeof(PixelYC));
                ASSERT_LT(at, 0) << what << ": pixel " << at / ptrdiff_t{sizeof(PixelYC)};
                ++frames;
            }
    EXPECT_EQ(frames, 13 * 15);
}

TEST_P(Kernels, WholeFramesMatchPlain) { CheckWholeFrames(plain_, fast_, 7, false); }

// Large frames run in bands; any band height gives the whole frame's maps and pixels.
TEST_P(Kernels, FramesInBandsMatchWholeFrames) { CheckWholeFrames(plain_, fast_, 9, true); }

// A frame larger than the caches, as FilterProc paints it (in bands, copies streamed out): outlined
// names scattered over a plain background, with the default chat band blurred.
TEST_P(Kernels, FramesTooLargeForTheCacheMatchPlain) {
    constexpr int32_t kW = 3840, kH = 1100, kMaxW = 3856, kMaxH = 1108;  // 25 MB of image
    std::mt19937 rng(11);
    TestFrame frame(kW, kH, kMaxW, kMaxH);
    for (int name = 0; name < 400; ++name) {
        const int32_t x0 = static_cast<int32_t>(rng() % (kW - 40)), y0 = static_cast<int32_t>(rng() % (kH - 12));
        for (int32_t y = y0; y < y0 + 10; ++y)
            for (int32_t x = x0; x < x0 + 36; ++x)
                frame.In(x, y) = (x + y) % 3 ? PixelYC{4096, 0, 0} : PixelYC{0, 0, 0};
    }
    for (int type = 1; type <= 3; type += 2) {
        frame.settings[Type] = type;
        frame.settings[Fill1] = type == 1 ? 1 : 3;
        frame.settings[Fill2] = 1;
        frame.info.edit_image = frame.input.data();
        frame.info.w = kW;
        frame.info.h = kH;
        frame.info.max_w = kMaxW;
        frame.info.max_h = kMaxH;
        const MapLayout layout = LayoutWorkMaps(kMaxW, kMaxH);
        std::vector<PixelYC> out[2];
        for (int s = 0; s < 2; ++s) {
            std::vector<uint8_t> marks(layout.mark_bytes), flags(layout.flag_bytes);
            ClearWorkMaps(layout, marks.data(), flags.data(), kMaxW, kH);
            out[s].assign(frame.input.size(), kUntouched);
            frame.info.temp_image = out[s].data();
            const WorkMaps maps = MapsAtOrigin(layout, marks.data(), flags.data(), kMaxW);
            if (s == 0) RunPassesInBands(frame.info, frame.settings.data(), Tolerances{0, 0}, maps, plain_, kH);
            else RunPasses(frame.info, frame.settings.data(), Tolerances{0, 0}, maps, fast_);
        }
        const ptrdiff_t at = FirstDifference(out[0].data(), out[1].data(), out[0].size() * sizeof(PixelYC));
        ASSERT_LT(at, 0) << "type " << type << ": pixel (" << at / ptrdiff_t{sizeof(PixelYC)} % kMaxW << ", "
                         << at / ptrdiff_t{sizeof(PixelYC)} / kMaxW << ")";
    }
}

// The frame callback itself, as the host calls it, per selection.
TEST_P(Kernels, FilterProcWithMatchesPlain) {
    std::mt19937 rng(8);
    for (int i = 0; i < 20; ++i) {
        const int32_t w = 64 + static_cast<int32_t>(rng() % 200), h = 40 + static_cast<int32_t>(rng() % 60);
        const int32_t max_w = w + static_cast<int32_t>(rng() % 3);
        TestFrame a(w, h, max_w, h + 2), b(w, h, max_w, h + 2);
        FillFrame(rng, a, Tolerances{8, 8});
        b.input = a.input;
        for (TestFrame* f : {&a, &b}) {
            f->settings[Type] = 1 + i % 3;
            f->settings[Fill1] = 1 + i % 5;
            f->settings[Fill2] = 1 + (i / 3) % 5;
            f->settings[LumaTolerance] = f->settings[ChromaTolerance] = i % 2 ? 8 : 0;
            f->settings[NameFieldY] = h / 2;
            f->settings[ChatY] = h / 3;
            f->info.edit_image = f->input.data();
            f->info.temp_image = f->result.data();
            f->info.w = w;
            f->info.h = h;
            f->info.max_w = max_w;
            f->info.max_h = h + 2;
            f->instance.setting_values = f->settings.data();
        }
        ASSERT_EQ(FilterProcWith(&a.instance, &a.info, HeapAllocator(), plain_), 1);
        ASSERT_EQ(FilterProcWith(&b.instance, &b.info, HeapAllocator(), fast_), 1);
        const ptrdiff_t at = FirstDifference(a.result.data(), b.result.data(), a.result.size() * sizeof(PixelYC));
        ASSERT_LT(at, 0) << "frame " << i << " " << w << "x" << h << ": pixel " << at / ptrdiff_t{sizeof(PixelYC)};
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, Kernels, testing::ValuesIn(FastSelections()), SelectionName);

TEST(KernelSelection, FeaturesPickTheirSets) {
    EXPECT_STREQ(SelectKernels(0).name, "plain");
    EXPECT_STREQ(SelectKernels(CpuAvx2).name, "plain");  // each step needs the one before
    EXPECT_STREQ(SelectKernels(CpuSse2).name, "sse2");
    if (BuiltKernelFeatures() & CpuAvx2) {
        EXPECT_STREQ(SelectKernels(CpuSse2 | CpuAvx2).name, "avx2");
    }
    if (BuiltKernelFeatures() & CpuAvx512) {
        EXPECT_STREQ(SelectKernels(CpuSse2 | CpuAvx512).name, "sse2");
        EXPECT_STREQ(SelectKernels(CpuSse2 | CpuAvx2 | CpuAvx512).name, "avx512");
    }
    EXPECT_STREQ(PlainKernels().name, "plain");
}

TEST(KernelSelection, TableRunsFromPlainUpAndNamesItsSets) {
    const auto selections = KernelSelections();
    ASSERT_GE(selections.size(), 2u);
    EXPECT_STREQ(selections[0].name, "plain");
    EXPECT_EQ(selections[0].features, 0u);
    uint32_t before = 0;
    for (const KernelSelection& s : selections) {
        EXPECT_STREQ(s.kernels().name, s.name);
        EXPECT_EQ(s.features & before, before) << s.name << " must need the features of the selections before it";
        EXPECT_STREQ(SelectKernels(s.features).name, s.name);
        before = s.features;
    }
    EXPECT_EQ(BuiltKernelFeatures(), before);
}

// A selection named by ORVANE_KERNELS is the one that runs when the processor has it; any other
// value leaves the best the processor runs.
TEST(KernelSelection, RequestedByNameWhenTheProcessorRunsIt) {
    const uint32_t cpu = CpuFeatures();
    const std::string best = SelectKernels(cpu).name;
    for (const KernelSelection& s : KernelSelections()) {
        for (const uint32_t features : {cpu, s.features, 0u, uint32_t{CpuSse2}}) {
            const KernelChoice choice = ChooseKernels(s.name, features);
            const bool runs = (features & s.features) == s.features;
            EXPECT_EQ(choice.request, runs ? KernelRequest::Taken : KernelRequest::CannotRun) << s.name;
            EXPECT_STREQ(choice.kernels.name, runs ? s.name : SelectKernels(features).name) << s.name;
        }
    }
    const struct {
        const char* value;
        KernelRequest request;
    } others[] = {{nullptr, KernelRequest::None},   {"", KernelRequest::None},         {"best", KernelRequest::Unknown},
                  {"SSE2", KernelRequest::Unknown}, {"sse2 ", KernelRequest::Unknown}, {"avx", KernelRequest::Unknown}};
    for (const auto& o : others) {
        const KernelChoice choice = ChooseKernels(o.value, cpu);
        EXPECT_EQ(choice.request, o.request) << (o.value ? o.value : "(unset)");
        EXPECT_EQ(choice.kernels.name, best) << (o.value ? o.value : "(unset)");
    }
}

// The native builds read the variable on every frame; this test binary links them.
class KernelsVariable : public testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv(kKernelsVariable);
        if (old) saved_ = old;
        had_ = old != nullptr;
    }
    void TearDown() override {
        if (had_) setenv(kKernelsVariable, saved_.c_str(), 1);
        else unsetenv(kKernelsVariable);
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(KernelsVariable, ForcesTheSelectionTheFilterRuns) {
    const uint32_t cpu = CpuFeatures();
    for (const KernelSelection& s : KernelSelections()) {
        if ((cpu & s.features) != s.features) continue;
        ASSERT_EQ(setenv(kKernelsVariable, s.name, 1), 0);
        EXPECT_STREQ(BestKernels().name, s.name);
    }
    for (const char* bad : {"bogus", "AVX2", ""}) {
        ASSERT_EQ(setenv(kKernelsVariable, bad, 1), 0);
        EXPECT_STREQ(BestKernels().name, SelectKernels(cpu).name) << bad;
    }
    ASSERT_EQ(unsetenv(kKernelsVariable), 0);
    EXPECT_STREQ(BestKernels().name, SelectKernels(cpu).name);
}

}  // namespace
