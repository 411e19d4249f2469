// Key classes for chroma-subsampled video: which decoded pixels count as the name text's trigger
// (outline) and confirm (letter) colours once the chroma has been shared between neighbours.
//
// In a 4:2:0 frame the luma is full resolution and drifts only by quantisation, while each chroma
// sample is a weighted average over about the 2 x 2 pixels of its block. Name text is letters in a
// confirm key with a one-pixel outline in a trigger key around them, so a block holding a letter
// pixel holds nothing but letter and outline pixels, and its chroma is their mix. For each pair
// of keys (confirm k, trigger t), a block's pixels count as the pair when every pixel's luma is
// close to k's or t's (its letter and outline pixels) and the block's chroma is close to the mix
// of k's and t's chroma in the share the lumas count. Its outline pixels then count as trigger
// colours, and its letter pixels as confirm colours where they lie on a stroke: a run of at most
// a few letter pixels along the row or the column, with outline at both ends. Keys and planes are
// compared in the frame's own code values (its matrix and range), so no colour conversion blurs
// them more. The rules for keys of close luma and for blocks of one key are at PairFits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The Y'CbCr coding of a frame: the matrix's Kr and Kb, and the range.
struct YuvCoding {
    float kr = 0.299f, kb = 0.114f;
    bool full_range = false;
};

// The coding of a colour space number (AVColorSpace; BT.601 for unknown ones, as libswscale
// takes them) and range.
YuvCoding YuvCodingOf(int colour_space, bool full_range);

// A key colour in code values of an 8-bit coding (luma 16..235 or 0..255, chroma around 128).
struct CodedKey {
    float y, cb, cr;
};

struct CodedKeys {
    CodedKey trigger[9];
    CodedKey confirm[11];
};

// The key tables (the 8-bit RGB colours that the host converts to each key exactly) in `coding`.
CodedKeys KeysInCoding(const YuvCoding& coding);

// How far a decoded block may lie from a pair of keys and still count, in 8-bit code values.
struct SubsampledTolerances {
    float luma;    // |pixel luma - key luma| (narrower for keys of close luma)
    float chroma;  // distance of the block's chroma from the mix the lumas count
    float mix;     // how far the share of outline pixels may be off (0..1)
};

// The tolerances the command uses, widened by the host's two tolerance settings (in its units,
// 4096 to full scale).
SubsampledTolerances SubsampledTolerancesFor(int32_t luma_tolerance, int32_t chroma_tolerance);

// 8-bit planes of a frame: luma w x h, each chroma plane ceil(w / 2^shift_x) x ceil(h / 2^shift_y).
struct SubsampledPlanes {
    const uint8_t* luma;
    ptrdiff_t luma_stride;
    const uint8_t* cb;
    const uint8_t* cr;
    ptrdiff_t chroma_stride;
    int32_t width, height;
    int shift_x, shift_y;
};

// The class plane of a frame, block by block and one pair of keys at a time: the reference.
void SubsampledClassesPlain(const SubsampledPlanes& planes, const CodedKeys& keys, SubsampledTolerances tolerances,
                            uint8_t* classes, int32_t stride);

// The same plane, trying at each block only the pairs of keys that can explain every pixel's luma,
// found from a table of the keys each luma value fits.
class SubsampledClassifier {
public:
    SubsampledClassifier(const CodedKeys& keys, SubsampledTolerances tolerances);
    void Classify(const SubsampledPlanes& planes, uint8_t* classes, int32_t stride) const;
    // The same for the rows y_begin..y_end - 1 only, y_begin a multiple of the chroma block's
    // height: what Classify writes there (it reads the rows around, writes none of them).
    void ClassifyRows(const SubsampledPlanes& planes, uint8_t* classes, int32_t stride, int32_t y_begin,
                      int32_t y_end) const;

private:
    CodedKeys keys_;
    SubsampledTolerances tolerances_;
    uint32_t luma_keys_[256];  // bits 0..8 the trigger keys, 9..19 the confirm keys
    // Per chroma pair [cb * 256 + cr], the pairs of keys whose line it lies near: bit o of
    // bits[k] for confirm key k and trigger key o.
    // `letters` has bit k set where bits[k] holds any.
    struct PairSet {
        uint16_t bits[11] = {};
        uint16_t letters = 0;
    };
    std::vector<PairSet> chroma_pairs_;
    // Per chroma pair, whether any pair of keys fits it at all: one bit each, a table small enough
    // to stay in the cache while most blocks are settled by it.
    std::vector<uint64_t> chroma_any_;
};
