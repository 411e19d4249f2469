// Which pairs of key colours two touching 8-bit Y'CbCr samples may show, letter beside outline,
// after a lossy recording moved their colours.
//
// A leak check looks at decoded planes, not at the host's YC pixels, so the key colours are
// carried into the file's own matrix and range once. A pair is a confirm key (the letter) and a
// trigger key (the outline). Two samples show a pair when the letter sample's luma is near the
// confirm key's, the outline sample's luma near the trigger key's, and the chroma of both lies
// near the segment between the two keys' chroma: chroma subsampling mixes a letter's chroma with
// its outline's, in any proportion, while luma keeps each pixel's own value. Everything is looked
// up in tables: one per luma for each role, one per (Cb, Cr).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// One bit per key pair.
struct PairBits {
    uint64_t low = 0, high = 0;
    PairBits operator&(const PairBits& o) const { return PairBits{low & o.low, high & o.high}; }
    PairBits operator|(const PairBits& o) const { return PairBits{low | o.low, high | o.high}; }
    PairBits Without(const PairBits& o) const { return PairBits{low & ~o.low, high & ~o.high}; }
    explicit operator bool() const { return (low | high) != 0; }
    int First() const { return low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high); }
    void Set(int i) { (i < 64 ? low : high) |= uint64_t{1} << (i & 63); }
    void Clear(int i) { (i < 64 ? low : high) &= ~(uint64_t{1} << (i & 63)); }
    bool Has(int i) const { return ((i < 64 ? low : high) >> (i & 63)) & 1; }
};

// The file's colour matrix and range, as libswscale names them.
struct PlaneColours {
    int colour_space = 2;  // AVCOL_SPC_UNSPECIFIED, read as BT.601
    bool full_range = false;
    bool operator==(const PlaneColours&) const = default;
};

// How far a sample may drift, in the host's units (luma 4096 is full white): luma from its key's,
// chroma from the segment between the pair's chroma.
struct KeyDrift {
    int32_t luma = 200;
    int32_t chroma = 300;
};

class LeakKeys {
public:
    // Pairs whose two keys lie closer in luma than this many 8-bit steps in the file's matrix and
    // range are left out: text in them has too faint a luma edge to find.
    static constexpr double kMinPairGap = 16.0;

    explicit LeakKeys(PlaneColours colours, KeyDrift drift = {});

    // The pairs that a letter sample and an outline sample beside it may show, by luma alone, and
    // by the chroma of one sample; a pair shows when all three name it.
    PairBits LumaPairs(uint8_t letter_y, uint8_t outline_y) const {
        return letter_luma_[letter_y] & outline_luma_[outline_y];
    }
    PairBits ChromaPairs(uint8_t cb, uint8_t cr) const { return chroma_[cb << 8 | cr]; }
    PairBits PairsAt(uint8_t letter_y, uint8_t letter_cb, uint8_t letter_cr, uint8_t outline_y, uint8_t outline_cb,
                     uint8_t outline_cr) const {
        return LumaPairs(letter_y, outline_y) & ChromaPairs(letter_cb, letter_cr) & ChromaPairs(outline_cb, outline_cr);
    }
    // The pairs whose keys lie at most twice `contrast` apart in luma: those an edge of that
    // contrast may belong to.
    PairBits PairsWithin(int contrast) const { return within_[std::min(contrast, 255)]; }
    // The pairs whose letter (or outline) a luma sample may be.
    PairBits LetterPairs(uint8_t y) const { return letter_luma_[y]; }
    PairBits OutlinePairs(uint8_t y) const { return outline_luma_[y]; }
    // Whether a luma sample may be pair `pair`'s letter, or its outline.
    bool LetterLuma(int pair, uint8_t y) const { return letter_luma_[y].Has(pair); }
    bool OutlineLuma(int pair, uint8_t y) const { return outline_luma_[y].Has(pair); }
    // The luma step between a pair's letter and outline, in 8-bit steps.
    double Gap(int pair) const { return std::abs(letter_y_[pair] - outline_y_[pair]); }
    // A pair's letter key as an 8-bit luma sample, unrounded.
    double LetterY(int pair) const { return letter_y_[pair]; }
    int pairs() const { return static_cast<int>(letter_y_.size()); }
    // Whether the pair of ConfirmKeys[letter] and TriggerKeys[outline] is looked for.
    bool HasPair(int letter, int outline) const;
    const PlaneColours& colours() const { return colours_; }

private:
    PlaneColours colours_;
    double luma_drift_;
    std::vector<double> letter_y_, outline_y_;
    std::vector<int> pair_keys_;  // letter * 9 + outline
    std::array<PairBits, 256> letter_luma_{}, outline_luma_{}, within_{};
    std::vector<PairBits> chroma_;  // 65536 entries, index cb << 8 | cr
};

// A key colour as an 8-bit sample of the given matrix and range, unrounded.
struct PlaneSample {
    double y, cb, cr;
};
PlaneSample KeyAsSample(int32_t key_y, int32_t key_cb, int32_t key_cr, PlaneColours colours);
