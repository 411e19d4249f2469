// Key classes for chroma-subsampled video: which decoded pixels count as the name text's trigger
// (outline) and confirm (letter) colours once the chroma has been shared between neighbours.
//
// In a 4:2:0 frame the luma is full resolution and drifts only by quantisation, while each chroma
// sample is a weighted average over about 2 x 2 pixels: a letter pixel's chroma is mixed with its
// outline's, an outline pixel's with its letter's. So a pixel counts as a key colour when its own
// luma is close to the key's luma and the chroma sample of its block lies close to the line from
// the key's chroma towards the chroma of a key it is drawn against (a trigger's for a confirm
// key, a confirm's for a trigger), no further along it than `mix`. Keys and planes are compared
// in the frame's own code values (its matrix and range), so no colour conversion blurs them more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The Y'CbCr coding of a frame: the matrix's Kr and Kb, and the range.
struct YuvCoding {
    float kr = 0.299f, kb = 0.114f;
    bool full_range = false;
};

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

// How far a decoded pixel may lie from a key and still count, in 8-bit code values.
struct SubsampledTolerances {
    float luma;    // |pixel luma - key luma|
    float chroma;  // distance of the block's chroma from the key's mix line
    float mix;     // how far the line runs towards the partner key's chroma (0..1)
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

// Whether a pixel of luma `y` in a block of chroma (cb, cr) counts as a trigger or confirm
// colour: the KeyClass bits. The plain reference, one key and one line at a time.
uint8_t SubsampledClassOf(uint8_t y, uint8_t cb, uint8_t cr, const CodedKeys& keys, SubsampledTolerances tolerances);

// The class plane of a frame by SubsampledClassOf, pixel by pixel: the reference.
void SubsampledClassesPlain(const SubsampledPlanes& planes, const CodedKeys& keys, SubsampledTolerances tolerances,
                            uint8_t* classes, int32_t stride);

// The same plane from two tables, built once: which keys a luma value fits, and which keys a
// chroma pair fits. A pixel counts as a key's class when both tables name that key.
class SubsampledClassifier {
public:
    SubsampledClassifier(const CodedKeys& keys, SubsampledTolerances tolerances);
    void Classify(const SubsampledPlanes& planes, uint8_t* classes, int32_t stride) const;

private:
    uint32_t luma_keys_[256];
    std::vector<uint32_t> chroma_keys_;  // [cb * 256 + cr]
};
