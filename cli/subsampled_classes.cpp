#include "cli/subsampled_classes.h"

#include <algorithm>
#include <cmath>

#include "cli/host_colour.h"
#include "masking/class_detection.h"
#include "masking/key_colours.h"

namespace {

// How the command's subsampled detection tolerates drift when the settings add nothing. Luma:
// quantisation at CRF 18 to 23 moves flat text by a few code values, edges by more. Chroma: the
// distance from the mix line, which quantisation and the encoder's filters move about as much.
constexpr float kLumaDrift = 12.0f;
constexpr float kChromaDrift = 10.0f;
// A letter pixel keeps at least a quarter of its 2 x 2 block; filters that reach the next
// samples may leave it less.
constexpr float kMixReach = 0.85f;

CodedKey Code(const KeyColour& key, const YuvCoding& c) {
    const Rgb rgb = YcToRgb(PixelYC{static_cast<int16_t>(key.y), static_cast<int16_t>(key.cb), static_cast<int16_t>(key.cr)});
    const float r = rgb.r / 255.0f, g = rgb.g / 255.0f, b = rgb.b / 255.0f;
    const float luma = c.kr * r + (1.0f - c.kr - c.kb) * g + c.kb * b;
    const float pb = (b - luma) / (2.0f * (1.0f - c.kb)), pr = (r - luma) / (2.0f * (1.0f - c.kr));
    if (c.full_range) return CodedKey{255.0f * luma, 128.0f + 255.0f * pb, 128.0f + 255.0f * pr};
    return CodedKey{16.0f + 219.0f * luma, 128.0f + 224.0f * pb, 128.0f + 224.0f * pr};
}

// Whether chroma (cb, cr) lies within `reach` of the segment from `own` to own + mix * (partner - own).
bool NearMixLine(float cb, float cr, const CodedKey& own, const CodedKey& partner, float mix, float reach) {
    const float dx = mix * (partner.cb - own.cb), dy = mix * (partner.cr - own.cr);
    const float px = cb - own.cb, py = cr - own.cr;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0.0f ? (px * dx + py * dy) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = px - t * dx, ey = py - t * dy;
    return ex * ex + ey * ey <= reach * reach;
}

template <int N>
bool ChromaFits(float cb, float cr, const CodedKey& own, const CodedKey (&partners)[N], SubsampledTolerances t) {
    for (const CodedKey& partner : partners)
        if (NearMixLine(cb, cr, own, partner, t.mix, t.chroma)) return true;
    return false;
}

bool LumaFits(float y, const CodedKey& key, SubsampledTolerances t) { return std::fabs(y - key.y) <= t.luma; }

// Bits 0..8 name the trigger keys, 9..19 the confirm keys.
constexpr uint32_t kTriggerBits = 0x1FF;
constexpr int kConfirmShift = 9;

}  // namespace

CodedKeys KeysInCoding(const YuvCoding& coding) {
    CodedKeys keys;
    for (int i = 0; i < 9; ++i) keys.trigger[i] = Code(TriggerKeys[i], coding);
    for (int i = 0; i < 11; ++i) keys.confirm[i] = Code(ConfirmKeys[i], coding);
    return keys;
}

SubsampledTolerances SubsampledTolerancesFor(int32_t luma_tolerance, int32_t chroma_tolerance) {
    // The settings are in the host's units, 4096 to full scale; code values are 255 to it.
    const auto code = [](int32_t v) { return static_cast<float>(std::clamp(v, 0, 4096)) * 255.0f / 4096.0f; };
    return SubsampledTolerances{kLumaDrift + code(luma_tolerance), kChromaDrift + code(chroma_tolerance), kMixReach};
}

uint8_t SubsampledClassOf(uint8_t y, uint8_t cb, uint8_t cr, const CodedKeys& keys, SubsampledTolerances t) {
    uint8_t classes = 0;
    for (const CodedKey& key : keys.trigger)
        if (LumaFits(y, key, t) && ChromaFits(cb, cr, key, keys.confirm, t)) classes |= kCountsAsTrigger;
    for (const CodedKey& key : keys.confirm)
        if (LumaFits(y, key, t) && ChromaFits(cb, cr, key, keys.trigger, t)) classes |= kCountsAsConfirm;
    return classes;
}

void SubsampledClassesPlain(const SubsampledPlanes& p, const CodedKeys& keys, SubsampledTolerances t,
                            uint8_t* classes, int32_t stride) {
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* luma = p.luma + y * p.luma_stride;
        const uint8_t* cb = p.cb + (y >> p.shift_y) * p.chroma_stride;
        const uint8_t* cr = p.cr + (y >> p.shift_y) * p.chroma_stride;
        uint8_t* out = classes + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < p.width; ++x)
            out[x] = SubsampledClassOf(luma[x], cb[x >> p.shift_x], cr[x >> p.shift_x], keys, t);
    }
}

SubsampledClassifier::SubsampledClassifier(const CodedKeys& keys, SubsampledTolerances t)
    : chroma_keys_(256 * 256) {
    for (int v = 0; v < 256; ++v) {
        uint32_t bits = 0;
        for (int i = 0; i < 9; ++i)
            if (LumaFits(static_cast<float>(v), keys.trigger[i], t)) bits |= 1u << i;
        for (int i = 0; i < 11; ++i)
            if (LumaFits(static_cast<float>(v), keys.confirm[i], t)) bits |= 1u << (kConfirmShift + i);
        luma_keys_[v] = bits;
    }
    for (int cb = 0; cb < 256; ++cb)
        for (int cr = 0; cr < 256; ++cr) {
            uint32_t bits = 0;
            const float b = static_cast<float>(cb), r = static_cast<float>(cr);
            for (int i = 0; i < 9; ++i)
                if (ChromaFits(b, r, keys.trigger[i], keys.confirm, t)) bits |= 1u << i;
            for (int i = 0; i < 11; ++i)
                if (ChromaFits(b, r, keys.confirm[i], keys.trigger, t)) bits |= 1u << (kConfirmShift + i);
            chroma_keys_[static_cast<size_t>(cb) * 256 + cr] = bits;
        }
}

void SubsampledClassifier::Classify(const SubsampledPlanes& p, uint8_t* classes, int32_t stride) const {
    std::vector<uint32_t> block_keys(static_cast<size_t>((p.width + (1 << p.shift_x) - 1) >> p.shift_x));
    for (int32_t y = 0; y < p.height; ++y) {
        // The chroma row's key bits are looked up once for the rows that share it.
        if ((y & ((1 << p.shift_y) - 1)) == 0) {
            const uint8_t* cb = p.cb + (y >> p.shift_y) * p.chroma_stride;
            const uint8_t* cr = p.cr + (y >> p.shift_y) * p.chroma_stride;
            for (size_t i = 0; i < block_keys.size(); ++i)
                block_keys[i] = chroma_keys_[static_cast<size_t>(cb[i]) * 256 + cr[i]];
        }
        const uint8_t* luma = p.luma + y * p.luma_stride;
        uint8_t* out = classes + static_cast<ptrdiff_t>(y) * stride;
        for (int32_t x = 0; x < p.width; ++x) {
            const uint32_t bits = luma_keys_[luma[x]] & block_keys[static_cast<size_t>(x >> p.shift_x)];
            out[x] = static_cast<uint8_t>(((bits & kTriggerBits) ? kCountsAsTrigger : 0) |
                                          ((bits >> kConfirmShift) ? kCountsAsConfirm : 0));
        }
    }
}
