// Fuzz target for the frame callback. The input decides the geometry (small buffers, 1 to 5 pixels
// wide among them, frames as wide as the buffer, one row, now and then records that must be
// refused), all nine settings (any 32-bit value, mostly near or inside their ranges so the passes
// fire) and the pixels (mostly key colours and near misses of them). Checked on every input:
//   - the result is 0 or 1 exactly as the rules for refusing records and failed maps say;
//   - with 0, nothing is written and the FrameInfo is unchanged;
//   - with 1, the image pointers are exchanged and nothing else of the FrameInfo changes;
//   - the input image is unchanged, and of the result buffer only the w x h frame is written
//     (each image sits inside a larger block whose canaries are checked too);
//   - the work maps are all given back;
//   - the output equals that of the reference implementation of the rules, on maps that start
//     full of a byte the input chooses.
// AddressSanitizer and UndefinedBehaviorSanitizer catch every other fault.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "masking/cpu_features.h"
#include "masking/filter_proc.h"
#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "masking/settings.h"
#include "tests/reference_model.h"

namespace {

constexpr size_t kCanaryPixels = 48;
constexpr PixelYC kCanary{0x5A5A, -0x2A2B, 0x1234};
constexpr int64_t kLargestBuffer = 1 << 14;  // pixels, for frames that are processed

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "frame_pass_fuzz: %s\n", what);
    std::abort();
}
void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

bool Same(const PixelYC& a, const PixelYC& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// One image inside a larger block: canaries before and after it.
struct GuardedImage {
    std::vector<PixelYC> block;
    size_t pixels;
    GuardedImage(size_t pixels_, PixelYC fill) : block(pixels_ + 2 * kCanaryPixels, kCanary), pixels(pixels_) {
        for (size_t i = 0; i < pixels; ++i) block[kCanaryPixels + i] = fill;
    }
    PixelYC* image() { return block.data() + kCanaryPixels; }
    bool CanariesIntact() const {
        for (size_t i = 0; i < kCanaryPixels; ++i)
            if (!Same(block[i], kCanary) || !Same(block[kCanaryPixels + pixels + i], kCanary)) return false;
        return true;
    }
};

// Map allocator that can refuse one request, fills blocks with a chosen byte and counts what is live.
struct FuzzAllocator {
    int refuse_request = 0;
    int fill_byte = 0;
    int requests = 0;
    std::set<void*> live;
    bool foreign_release = false;
    static void* Allocate(size_t bytes, void* context) {
        auto* self = static_cast<FuzzAllocator*>(context);
        if (++self->requests == self->refuse_request) return nullptr;
        void* block = std::malloc(bytes ? bytes : 1);
        if (!block) Fail("out of memory in the test allocator");
        std::memset(block, self->fill_byte, bytes);
        self->live.insert(block);
        return block;
    }
    static void Release(void* block, void* context) {
        auto* self = static_cast<FuzzAllocator*>(context);
        if (self->live.erase(block) == 0) self->foreign_release = true;
        std::free(block);
    }
};

// The records the callback must refuse, written out again from the rules.
bool ShouldAccept(bool has_instance, bool has_settings, bool has_frame, const FrameInfo& f) {
    if (!has_instance || !has_settings || !has_frame) return false;
    if (f.w > f.max_w || f.h > f.max_h) return false;
    for (int32_t side : {f.w, f.h, f.max_w, f.max_h})
        if (side > 32767) return false;
    if (f.w > 0 && f.h > 0) {
        if (f.max_w <= 0 || f.max_h <= 0) return false;
        if (f.edit_image == nullptr || f.temp_image == nullptr) return false;
    }
    return true;
}

constexpr int32_t kEdgeValues[] = {INT32_MIN, INT32_MIN + 1,
                                   -65536,    -65535,
                                   -32769,    -32768,
                                   -32767,    -20,
                                   -1,        0,
                                   1,         2,
                                   3,         4,
                                   5,         6,
                                   24,        25,
                                   26,        36,
                                   32747,     32748,
                                   32767,     32768,
                                   65535,     65536,
                                   65537,     INT32_MAX - 1,
                                   INT32_MAX};

int32_t EdgeValue(FuzzedDataProvider& in) { return in.PickValueInArray(kEdgeValues); }

int32_t PickSetting(FuzzedDataProvider& in, int setting, int32_t w, int32_t h) {
    const int32_t wide = w > 0 && w < 32768 ? w : 1, tall = h > 0 && h < 32768 ? h : 1;
    auto in_range = [&]() -> int32_t {
        switch (setting) {
            case ChatX:
            case NameFieldX: return in.ConsumeIntegralInRange<int32_t>(0, wide + 1);
            case ChatY:
            case NameFieldY: return in.ConsumeIntegralInRange<int32_t>(0, tall + 1);
            case Type: return in.ConsumeIntegralInRange<int32_t>(1, 3);
            case Fill1:
            case Fill2: return in.ConsumeIntegralInRange<int32_t>(1, 5);
            default: return in.ConsumeIntegralInRange<int32_t>(0, 3);  // the tolerances
        }
    };
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 6: return EdgeValue(in);
        case 7: return in.ConsumeIntegral<int32_t>();
        case 8: return in.ConsumeIntegralInRange<int32_t>(-40, 40);
        case 9: return static_cast<int32_t>(static_cast<uint32_t>(in_range()) + (in.ConsumeIntegral<uint32_t>() << 16));
        default: return in_range();
    }
}

// Pixel bytes: the input's own while it lasts, then a generator seeded by the input, so that short
// inputs still give frames full of key colours.
struct PixelBytes {
    FuzzedDataProvider& in;
    uint32_t state;
    uint8_t Next() {
        if (in.remaining_bytes() > 0) return in.ConsumeIntegral<uint8_t>();
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return static_cast<uint8_t>(state >> 24);
    }
    int32_t Small() { return int32_t{Next() % 7} - 3; }
    int16_t Wide() { return static_cast<int16_t>(Next() << 8 | Next()); }
};

PixelYC Near(const KeyColour& k, PixelBytes& bytes, bool nudge) {
    int32_t y = k.y, cb = k.cb, cr = k.cr;
    if (nudge) y += bytes.Small(), cb += bytes.Small(), cr += bytes.Small();
    return PixelYC{static_cast<int16_t>(y), static_cast<int16_t>(cb), static_cast<int16_t>(cr)};
}

PixelYC PickPixel(PixelBytes& bytes, PixelYC background) {
    const uint8_t roll = bytes.Next();
    if (roll < 90) return background;
    if (roll < 150) return Near(TriggerKeys[roll % 9], bytes, false);
    if (roll < 210) return Near(ConfirmKeys[roll % 11], bytes, false);
    if (roll < 240)
        return roll % 2 ? Near(TriggerKeys[roll % 9], bytes, true) : Near(ConfirmKeys[roll % 11], bytes, true);
    return PixelYC{bytes.Wide(), bytes.Wide(), bytes.Wide()};
}

// Geometry: mostly small and valid, buffers 1 to 5 wide often, w == max_w and h == 1 often.
void PickGeometry(FuzzedDataProvider& in, FrameInfo& f) {
    const int mode = in.ConsumeIntegralInRange<int>(0, 15);
    if (mode == 15) {  // anything, mostly records to refuse
        f.w = EdgeValue(in), f.h = EdgeValue(in), f.max_w = EdgeValue(in), f.max_h = EdgeValue(in);
        return;
    }
    f.max_w = mode < 6 ? in.ConsumeIntegralInRange<int32_t>(1, 5)
                       : in.ConsumeIntegralInRange<int32_t>(6, mode < 13 ? 64 : 300);
    f.max_h = in.ConsumeIntegralInRange<int32_t>(1, mode < 13 ? 48 : 64);
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: f.w = f.max_w - in.ConsumeIntegralInRange<int32_t>(0, f.max_w - 1); break;
        case 1: f.w = in.ConsumeIntegralInRange<int32_t>(-2, 0); break;
        case 2: f.w = f.max_w + in.ConsumeIntegralInRange<int32_t>(1, 3); break;  // refused
        default: f.w = f.max_w; break;
    }
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: f.h = 1; break;
        case 1: f.h = f.max_h - in.ConsumeIntegralInRange<int32_t>(0, f.max_h - 1); break;
        case 2: f.h = in.ConsumeIntegralInRange<int32_t>(-2, 0); break;
        case 3:
            if (in.ConsumeBool()) {
                f.h = f.max_h + 1;
                break;
            }
            [[fallthrough]];  // refused
        default: f.h = f.max_h; break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);

    FrameInfo frame{};
    frame.host_flags = 0x2468ACE;
    for (int i = 0; i < 19; ++i) frame.host_fields[i] = -1000 - i;
    PickGeometry(in, frame);
    const bool has_pixels = frame.w > 0 && frame.h > 0;

    // Records left out now and then.
    const uint8_t missing = in.ConsumeIntegral<uint8_t>();
    const bool has_instance = missing != 1, has_settings = missing != 2, has_frame = missing != 3;
    const bool no_edit = missing == 4 || missing == 6, no_temp = missing == 5 || missing == 6;

    SettingValues settings{};
    for (int s = 0; s < SettingCount; ++s) settings[s] = PickSetting(in, s, frame.w, frame.h);

    FuzzAllocator allocator;
    allocator.fill_byte = in.ConsumeBool() ? MarkPending : in.ConsumeIntegral<uint8_t>();
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) allocator.refuse_request = in.ConsumeIntegralInRange<int>(1, 2);

    // Real buffers match the record whenever it may be processed; otherwise they are small, and any
    // access the record would lead to lands outside them.
    const bool processable = frame.max_w > 0 && frame.max_h > 0 && frame.w <= frame.max_w && frame.h <= frame.max_h &&
                             frame.max_w <= 32767 && frame.max_h <= 32767;
    const int64_t claimed = processable ? int64_t{frame.max_w} * frame.max_h : 0;
    if (claimed > kLargestBuffer) return -1;  // large valid buffers are the unit tests' business
    const size_t pixels = static_cast<size_t>(claimed > 0 ? claimed : 4);

    const PixelYC background = in.ConsumeBool() ? PixelYC{1000, 100, 100}
                                                : PixelYC{in.ConsumeIntegral<int16_t>(), in.ConsumeIntegral<int16_t>(),
                                                          in.ConsumeIntegral<int16_t>()};
    GuardedImage edit(pixels, background), temp(pixels, kUntouched);
    PixelBytes bytes{in, in.ConsumeIntegral<uint32_t>() | 1u};
    for (size_t i = 0; i < pixels; ++i) edit.image()[i] = PickPixel(bytes, background);
    const std::vector<PixelYC> edit_before = edit.block, temp_before = temp.block;

    frame.edit_image = no_edit ? nullptr : edit.image();
    frame.temp_image = no_temp ? nullptr : temp.image();
    FilterInstance instance{};
    instance.setting_values = has_settings ? settings.data() : nullptr;
    const SettingValues settings_before = settings;
    FrameInfo frame_before;
    std::memcpy(&frame_before, &frame, sizeof frame);

    const int32_t result = FilterProcWith(has_instance ? &instance : nullptr, has_frame ? &frame : nullptr,
                                          MapAllocator{FuzzAllocator::Allocate, FuzzAllocator::Release, &allocator});

    const bool accepted = ShouldAccept(has_instance, has_settings, has_frame, frame_before);
    const bool map_refused = accepted && has_pixels && allocator.refuse_request != 0;
    Check(result == 0 || result == 1, "result neither 0 nor 1");
    Check(result == (accepted && !map_refused ? 1 : 0), "result differs from the rules for refusing records");
    Check(allocator.live.empty() && !allocator.foreign_release, "work maps not given back exactly");
    if (!(accepted && has_pixels)) Check(allocator.requests == 0, "maps taken for a record without pixels to process");
    Check(edit.block == edit_before, "input image or its canaries changed");
    Check(temp.CanariesIntact(), "canaries around the result buffer changed");
    Check(settings == settings_before, "settings changed");

    FrameInfo expected_frame;
    std::memcpy(&expected_frame, &frame_before, sizeof frame);
    if (result == 1) std::swap(expected_frame.edit_image, expected_frame.temp_image);
    Check(std::memcmp(&expected_frame, &frame, sizeof frame) == 0, "FrameInfo changed beyond the exchange");

    if (result == 0 || !has_pixels) {
        Check(temp.block == temp_before, "result buffer written without a processed frame");
        return 0;
    }
    // Every pixel outside the w x h frame keeps kUntouched; the frame equals the reference output.
    const ReferenceRun reference =
        ReferenceFilter(std::vector<PixelYC>(edit.image(), edit.image() + pixels), frame_before.w, frame_before.h,
                        frame_before.max_w, frame_before.max_h, settings);
    for (size_t i = 0; i < pixels; ++i)
        if (!Same(temp.image()[i], reference.result[i])) {
            std::fprintf(stderr, "pixel %zu,%zu: (%d,%d,%d) expected (%d,%d,%d)\n", i % size_t(frame_before.max_w),
                         i / size_t(frame_before.max_w), temp.image()[i].y, temp.image()[i].cb, temp.image()[i].cr,
                         reference.result[i].y, reference.result[i].cb, reference.result[i].cr);
            Fail("output differs from the reference, or a pixel outside the frame was written");
        }

    // Every kernel selection the processor runs, from the plain kernels up, paints the same bytes.
    const uint32_t features = CpuFeatures();
    for (const KernelSelection& selection : KernelSelections()) {
        if ((selection.features & features) != selection.features) continue;
        std::vector<PixelYC> forced(temp_before);
        FrameInfo again;
        std::memcpy(&again, &frame_before, sizeof again);
        again.edit_image = edit.image();
        again.temp_image = forced.data() + (temp.image() - temp.block.data());
        const KernelSet kernels = selection.kernels();
        Check(FilterProcWith(&instance, &again, HeapAllocator(), kernels) == 1, "a kernel selection refused the frame");
        if (forced != temp.block) {
            std::fprintf(stderr, "kernels %s differ from the selection the filter chose\n", kernels.name);
            Fail("a kernel selection paints other bytes");
        }
    }
    return 0;
}
