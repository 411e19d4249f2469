// The fast row kernels, written once over the vector operations of vec_sse2.h or vec_avx2.h and
// compiled once per instruction set, each in its own namespace. Every kernel gives exactly the
// result of its plain version in the pass files; where an input lies outside what a fast kernel
// handles (tolerances beyond kFastToleranceLimit or negative, buffers narrower than kMinStride),
// it hands the row to the plain kernel.
//
// This file calls no inline function of the shared headers: compiled with wider instructions, such
// a function could be the copy the linker keeps for every caller. Single pixels go to the plain
// kernels and VerticalBlur, which live in their own files.
//
// Pixels are matched on three registers holding a group's pixels as the image stores them
// (y, cb, cr, y, cb, cr, ...). Masking the registers with M0, M1, M2 and or-ing them gathers one
// value of each pixel into one register, in the pixel order 0, 3, 6, 1, 4, 7, 2, 5 of each 16
// bytes; cb and cr come out rotated by one and two lanes against y, and rotating them back puts
// all three in that same order. Results are put back into pixel order once per group. The blur,
// in blur_x86.inl, needs no such order and works on the registers as they are loaded.

constexpr int32_t kFastToleranceLimit = 28000;

inline bool FastTolerances(Tolerances t) {
    return t.luma >= 0 && t.chroma >= 0 && t.luma <= kFastToleranceLimit && t.chroma <= kFastToleranceLimit;
}

// ---- tables -------------------------------------------------------------------------------------

struct LaneOrder {
    uint8_t to_pixels[256];  // bits in gathered lane order -> bits in pixel order
};
constexpr LaneOrder MakeLaneOrder() {
    constexpr int kPixelOfLane[8] = {0, 3, 6, 1, 4, 7, 2, 5};
    LaneOrder t{};
    for (int b = 0; b < 256; ++b)
        for (int j = 0; j < 8; ++j)
            if (b & (1 << j)) t.to_pixels[b] = static_cast<uint8_t>(t.to_pixels[b] | (1 << kPixelOfLane[j]));
    return t;
}
constexpr LaneOrder kLaneOrder = MakeLaneOrder();
inline uint32_t LanesToPixels(uint32_t bits) { return kLaneOrder.to_pixels[bits]; }

// ---- gathering a group's values ---------------------------------------------------------------

inline V M0() { return Pattern16(-1, 0, 0, -1, 0, 0, -1, 0); }
inline V M1() { return Pattern16(0, -1, 0, 0, -1, 0, 0, -1); }
inline V M2() { return Pattern16(0, 0, -1, 0, 0, -1, 0, 0); }

inline V GatherY(V r0, V r1, V r2) { return Or(Or(And(r0, M0()), And(r1, M1())), And(r2, M2())); }
inline V GatherCb(V r0, V r1, V r2) {
    const V v = Or(Or(And(r0, M1()), And(r1, M2())), And(r2, M0()));
    return Or(BytesDown<2>(v), BytesUp<14>(v));
}
inline V GatherCr(V r0, V r1, V r2) {
    const V v = Or(Or(And(r0, M2()), And(r1, M0())), And(r2, M1()));
    return Or(BytesDown<4>(v), BytesUp<12>(v));
}

// ---- key matching -------------------------------------------------------------------------------

// A value v lies within key +- tolerance exactly when (v - (key - tolerance)) taken modulo 2^16
// is at most 2 * tolerance, provided key - tolerance and key + tolerance both fit in 16 bits
// (kFastToleranceLimit keeps them there). Adding 0x8000 - (key - tolerance) and comparing signed
// with 2 * tolerance - 0x8000 tests that with one addition and one comparison.
// The same test serves for the span from the darkest key's luma to the brightest's: a group whose
// lumas all lie outside it matches no key (both ends, widened by the tolerance, fit in 16 bits too).
inline V RangeBias(int32_t low) { return Set16(static_cast<int16_t>(static_cast<uint16_t>((0x8000 - low) & 0xFFFF))); }
inline V RangeLimit(int32_t low, int32_t high) { return Set16(high - low - 0x8000); }

// With both tolerances 0 (`exact`, the filter's default) a value matches only when equal to the
// key's, and the test compares with the key values in `lanes` instead.
template <int N>
struct KeyLanes {
    alignas(64) int16_t lane[N][3][32];  // each key value repeated across a register
};
template <int N>
constexpr KeyLanes<N> MakeKeyLanes(const KeyColour (&keys)[N]) {
    KeyLanes<N> t{};
    for (int k = 0; k < N; ++k)
        for (int i = 0; i < 32; ++i) {
            t.lane[k][0][i] = static_cast<int16_t>(keys[k].y);
            t.lane[k][1][i] = static_cast<int16_t>(keys[k].cb);
            t.lane[k][2][i] = static_cast<int16_t>(keys[k].cr);
        }
    return t;
}
constexpr KeyLanes<9> kTriggerLanes = MakeKeyLanes(TriggerKeys);
constexpr KeyLanes<11> kConfirmLanes = MakeKeyLanes(ConfirmKeys);

// Where the instruction set has a byte lookup, exact matching goes by table instead. Within each
// key table no two keys share a luma, so a pixel can equal at most the one key whose luma is its
// own. A 16-bit multiply and a shift take a luma to one of 16 slots, with a multiplier chosen so
// that no two keys of the table share a slot; the slot's key is looked up and compared whole. A
// slot without a key holds a luma whose own slot is another one, which no pixel landing there
// can equal.
constexpr int kSlotShift = 12;
constexpr int SlotOf(int32_t y, uint32_t multiplier) {
    return static_cast<uint16_t>(static_cast<uint32_t>(y) * multiplier) >> kSlotShift;
}
template <int N>
constexpr uint32_t SlotMultiplier(const KeyColour (&keys)[N]) {
    for (uint32_t m = 1; m < 0x10000; m += 2) {
        uint32_t used = 0;
        bool distinct = true;
        for (const KeyColour& k : keys) {
            const uint32_t bit = 1u << SlotOf(k.y, m);
            distinct = distinct && (used & bit) == 0;
            used |= bit;
        }
        if (distinct) return m;
    }
    return 0;
}
struct KeySlots {
    uint32_t multiplier;
    alignas(32) uint8_t bytes[3][2][32];  // y, cb, cr; low byte, high byte; by slot, in each 16 bytes
};
template <int N>
constexpr KeySlots MakeKeySlots(const KeyColour (&keys)[N]) {
    KeySlots t{};
    t.multiplier = SlotMultiplier(keys);
    for (int s = 0; s < 16; ++s) {
        KeyColour key{SlotOf(keys[0].y, t.multiplier) != s ? keys[0].y : keys[1].y, 0, 0};
        for (const KeyColour& k : keys)
            if (SlotOf(k.y, t.multiplier) == s) key = k;
        const int32_t values[3] = {key.y, key.cb, key.cr};
        for (int c = 0; c < 3; ++c)
            for (int half = 0; half < 2; ++half) {
                t.bytes[c][0][16 * half + s] = static_cast<uint8_t>(values[c] & 0xFF);
                t.bytes[c][1][16 * half + s] = static_cast<uint8_t>((values[c] >> 8) & 0xFF);
            }
    }
    return t;
}
constexpr KeySlots kTriggerSlots = MakeKeySlots(TriggerKeys);
constexpr KeySlots kConfirmSlots = MakeKeySlots(ConfirmKeys);
static_assert(kTriggerSlots.multiplier != 0 && kConfirmSlots.multiplier != 0, "two keys of a table share a luma");

template <int N>
struct KeyTest {
    bool exact;
    const KeyLanes<N>* lanes;
    const KeySlots* slots;
    V bias[N][3];
    V limit[N][3];
    V span_bias, span_limit;
    KeyTest(const KeyColour (&keys)[N], const KeyLanes<N>& key_lanes, const KeySlots& key_slots, Tolerances t)
        : exact(t.luma == 0 && t.chroma == 0), lanes(&key_lanes), slots(&key_slots) {
        // Read through pointers the compiler does not follow: known constants would be rebuilt
        // from immediates inside the pixel loop, three instructions each, where a comparison can
        // read them from memory.
        asm("" : "+r"(lanes));
        asm("" : "+r"(slots));
        int32_t darkest = keys[0].y, brightest = keys[0].y;
        for (int k = 0; k < N; ++k) {
            const int32_t values[3] = {keys[k].y, keys[k].cb, keys[k].cr};
            for (int c = 0; c < 3; ++c) {
                const int32_t tolerance = c == 0 ? t.luma : t.chroma;
                bias[k][c] = RangeBias(values[c] - tolerance);
                limit[k][c] = RangeLimit(values[c] - tolerance, values[c] + tolerance);
            }
            darkest = keys[k].y < darkest ? keys[k].y : darkest;
            brightest = keys[k].y > brightest ? keys[k].y : brightest;
        }
        span_bias = RangeBias(darkest - t.luma);
        span_limit = RangeLimit(darkest - t.luma, brightest + t.luma);
    }
};

template <int N>
inline V KeyLane(const KeyTest<N>& keys, int k, int c) {
    return LoadLanes16(keys.lanes->lane[k][c]);
}

// Whether every pixel of a group equals the first key, as on a black frame for the trigger keys;
// y is the group's gathered lumas.
template <int N>
inline bool AllFirstKey(const KeyLanes<N>& keys, V r0, V r1, V r2, V y) {
    if (MoveMask(CmpEq16(y, LoadLanes16(keys.lane[0][0]))) != kFullMask) return false;
    const V cb = GatherCb(r0, r1, r2), cr = GatherCr(r0, r1, r2);
    return MoveMask(And(CmpEq16(cb, LoadLanes16(keys.lane[0][1])), CmpEq16(cr, LoadLanes16(keys.lane[0][2])))) ==
           kFullMask;
}

inline V Outside(V v, V bias, V limit) { return CmpGt16(Add16(v, bias), limit); }

// Bits, in pixel order, of the kPix pixels at p that match a key. The luma alone rules out most
// pixels; the chroma is looked at only when some pixel's luma is near a key's.
template <int N>
inline uint32_t MatchBits(const PixelYC* p, const KeyTest<N>& keys) {
    const V r0 = LoadPart(p, 0), r1 = LoadPart(p, 1), r2 = LoadPart(p, 2);
    const V y = GatherY(r0, r1, r2);
    // Lumas all brighter or darker than every key's, as in light areas for the dark trigger keys
    // or dark ones for the light confirm keys.
    if (MoveMask(Outside(y, keys.span_bias, keys.span_limit)) == kFullMask) return 0;
    V y_outside[N];
    y_outside[0] = Outside(y, keys.bias[0][0], keys.limit[0][0]);
    if (MoveMask(y_outside[0]) == 0) {
        // Every luma near the first key's, as on a black frame: when the chroma agrees for every
        // pixel too, all of them match and the other keys need no look.
        const V cb = GatherCb(r0, r1, r2), cr = GatherCr(r0, r1, r2);
        const V chroma = Max16(Add16(cb, keys.bias[0][1]), Add16(cr, keys.bias[0][2]));
        if (MoveMask(CmpGt16(chroma, keys.limit[0][1])) == 0) return (1u << kPix) - 1;
    }
    V all_outside = y_outside[0];
    for (int k = 1; k < N; ++k) {
        y_outside[k] = Outside(y, keys.bias[k][0], keys.limit[k][0]);
        all_outside = And(all_outside, y_outside[k]);
    }
    if (MoveMask(all_outside) == kFullMask) return 0;
    const V cb = GatherCb(r0, r1, r2), cr = GatherCr(r0, r1, r2);
    V missed = Set16(-1);
    for (int k = 0; k < N; ++k) {
        // cb and cr share the chroma limit: the larger of the two biased values tests both.
        const V chroma = Max16(Add16(cb, keys.bias[k][1]), Add16(cr, keys.bias[k][2]));
        const V outside = Or(y_outside[k], CmpGt16(chroma, keys.limit[k][1]));
        missed = And(missed, outside);
        // A black frame: every pixel matches the first trigger key.
        if (k == 0 && MoveMask(missed) == 0) break;
    }
    return LaneGroupBits(AndNot(missed, Set16(-1)), LanesToPixels);
}

#if defined(ORVANE_VEC_BYTE_LOOKUP)
// Where each lane's slot is in a table of bytes: as the index of its low byte, and of its high byte
// (an index with the top bit set gives the byte 0).
struct SlotIndex {
    V low, high;
};
inline SlotIndex SlotIndexOf(V y, const KeySlots& slots) {
    const V slot = ShiftRight16<kSlotShift>(MulLow16(y, Set16(static_cast<int>(slots.multiplier))));
    return SlotIndex{Or(slot, Set16(0x8000)), Or(ShiftLeft16<8>(slot), Set16(0x0080))};
}
// Value c (y, cb, cr) of the key in each lane's slot.
inline V SlotKey(const KeySlots& slots, const SlotIndex& at, int c) {
    return Or(LookupBytes(LoadTable(slots.bytes[c][0]), at.low), LookupBytes(LoadTable(slots.bytes[c][1]), at.high));
}

// MatchBits for both tolerances 0 by the key slots: the one key each pixel can match, looked up
// by its luma's slot, and three comparisons.
template <int N>
inline uint32_t MatchBitsBySlot(const PixelYC* p, const KeyTest<N>& keys) {
    const KeySlots& slots = *keys.slots;
    const V r0 = LoadPart(p, 0), r1 = LoadPart(p, 1), r2 = LoadPart(p, 2);
    const V y = GatherY(r0, r1, r2);
    if (MoveMask(Outside(y, keys.span_bias, keys.span_limit)) == kFullMask) return 0;
    if (AllFirstKey(*keys.lanes, r0, r1, r2, y)) return (1u << kPix) - 1;
    const SlotIndex at = SlotIndexOf(y, slots);
    const V same_y = CmpEq16(y, SlotKey(slots, at, 0));
    if (MoveMask(same_y) == 0) return 0;
    const V cb = GatherCb(r0, r1, r2), cr = GatherCr(r0, r1, r2);
    return LaneGroupBits(And(same_y, And(CmpEq16(cb, SlotKey(slots, at, 1)), CmpEq16(cr, SlotKey(slots, at, 2)))),
                         LanesToPixels);
}
#endif

// MatchBits for both tolerances 0, the filter's default: a pixel matches a key only when equal
// to it, which one comparison per value tells.
template <int N>
inline uint32_t MatchBitsExact(const PixelYC* p, const KeyTest<N>& keys) {
#if defined(ORVANE_VEC_BYTE_LOOKUP)
    return MatchBitsBySlot(p, keys);
#else
    const V r0 = LoadPart(p, 0), r1 = LoadPart(p, 1), r2 = LoadPart(p, 2);
    const V y = GatherY(r0, r1, r2);
    if (MoveMask(Outside(y, keys.span_bias, keys.span_limit)) == kFullMask) return 0;
    if (AllFirstKey(*keys.lanes, r0, r1, r2, y)) return (1u << kPix) - 1;
    V any = CmpEq16(y, KeyLane(keys, 0, 0));
    for (int k = 1; k < N; ++k) any = Or(any, CmpEq16(y, KeyLane(keys, k, 0)));
    if (MoveMask(any) == 0) return 0;
    // No two keys of a table share a luma (the key slots rest on that too), so each pixel's luma
    // picks at most one key: its chroma is gathered lane by lane and compared once. The lumas are
    // compared again rather than kept, which the registers would not hold.
    V key_cb = Zero(), key_cr = Zero();
    for (int k = 0; k < N; ++k) {
        const V same_y = CmpEq16(y, KeyLane(keys, k, 0));
        key_cb = Or(key_cb, And(same_y, KeyLane(keys, k, 1)));
        key_cr = Or(key_cr, And(same_y, KeyLane(keys, k, 2)));
    }
    const V cb = GatherCb(r0, r1, r2), cr = GatherCr(r0, r1, r2);
    return LaneGroupBits(And(any, And(CmpEq16(cb, key_cb), CmpEq16(cr, key_cr))), LanesToPixels);
#endif
}

template <bool kExact, int N>
inline uint32_t MatchBits16(const PixelYC* p, const KeyTest<N>& keys, uint32_t wanted = 0xFFFF) {
    uint32_t bits = 0;
    for (int j = 0; j < 16; j += kPix)
        if ((wanted >> j) & ((1u << kPix) - 1))
            bits |= (kExact ? MatchBitsExact(p + j, keys) : MatchBits(p + j, keys)) << j;
    return bits;
}

// ---- ScanTriggers -------------------------------------------------------------------------------

bool ScanTriggersRow(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride) {
    if (!FastTolerances(tolerances) || stride < kMinStride)
        return ScanTriggersRowPlain(pixels, n, tolerances, cells, stride);
    const KeyTest<9> keys(TriggerKeys, kTriggerLanes, kTriggerSlots, tolerances);
    auto rest = [&](int32_t x, int32_t count) {
        return ScanTriggersRowPlain(pixels + x, count, tolerances, cells + x, stride);
    };
    if (keys.exact)
        return ScanInChunks(n, cells, stride, [&](int32_t x) { return MatchBits16<true>(pixels + x, keys); }, rest);
    return ScanInChunks(n, cells, stride, [&](int32_t x) { return MatchBits16<false>(pixels + x, keys); }, rest);
}

// ---- ConfirmCandidates --------------------------------------------------------------------------

bool ConfirmRow(const PixelYC* pixels, uint8_t* cells, int32_t n, Tolerances tolerances) {
    if (!FastTolerances(tolerances)) return ConfirmRowPlain(pixels, cells, n, tolerances);
    const KeyTest<11> keys(ConfirmKeys, kConfirmLanes, kConfirmSlots, tolerances);
    const bool exact = keys.exact;
    const __m128i candidate = Splat8(MarkCandidate), hit = Splat8(MarkHit);
    bool confirmed = false;
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i c = Load16(cells + x);
        const uint32_t candidates = Bits16(_mm_cmpeq_epi8(c, candidate));
        if (!candidates) continue;
        const uint32_t bits =
            (exact ? MatchBits16<true>(pixels + x, keys, candidates) : MatchBits16<false>(pixels + x, keys, candidates)) &
            candidates;
        if (!bits) continue;
        const __m128i hits = Bytes16(bits);
        Store16(cells + x, _mm_or_si128(_mm_andnot_si128(hits, c), _mm_and_si128(hits, hit)));
        confirmed = true;
    }
    const bool rest = ConfirmRowPlain(pixels + x, cells + x, n - x, tolerances);
    return confirmed || rest;
}

// ---- ScanTriggers noting the confirm colours ----------------------------------------------------

struct KeyBits {
    uint32_t triggers, confirms;
};

#include "masking/simd/both_keys.inl"

// Black frames take a shortcut: black, the first trigger key, is no confirm colour.
constexpr bool FirstTriggerIsNoConfirmKey() {
    for (const KeyColour& c : ConfirmKeys)
        if (SameColour(c, TriggerKeys[0])) return false;
    return true;
}
static_assert(FirstTriggerIsNoConfirmKey());

#if defined(ORVANE_VEC_BYTE_LOOKUP)
// Both tables by their slots, for both tolerances 0.
inline KeyBits MatchBothExact(const PixelYC* p, const KeyTest<9>& trigger_keys, const KeyTest<11>& confirm_keys) {
    const KeySlots &trigger_slots = *trigger_keys.slots, &confirm_slots = *confirm_keys.slots;
    const V r0 = LoadPart(p, 0), r1 = LoadPart(p, 1), r2 = LoadPart(p, 2);
    const V y = GatherY(r0, r1, r2);
    if (AllFirstKey(*trigger_keys.lanes, r0, r1, r2, y)) return KeyBits{(1u << kPix) - 1, 0};
    const SlotIndex at_trigger = SlotIndexOf(y, trigger_slots), at_confirm = SlotIndexOf(y, confirm_slots);
    const V trigger_y = CmpEq16(y, SlotKey(trigger_slots, at_trigger, 0));
    const V confirm_y = CmpEq16(y, SlotKey(confirm_slots, at_confirm, 0));
    if (MoveMask(Or(trigger_y, confirm_y)) == 0) return KeyBits{0, 0};
    const V cb = GatherCb(r0, r1, r2), cr = GatherCr(r0, r1, r2);
    const V triggers = And(trigger_y, And(CmpEq16(cb, SlotKey(trigger_slots, at_trigger, 1)),
                                          CmpEq16(cr, SlotKey(trigger_slots, at_trigger, 2))));
    const V confirms = And(confirm_y, And(CmpEq16(cb, SlotKey(confirm_slots, at_confirm, 1)),
                                          CmpEq16(cr, SlotKey(confirm_slots, at_confirm, 2))));
    return KeyBits{LaneGroupBits(triggers, LanesToPixels), LaneGroupBits(confirms, LanesToPixels)};
}
#else
constexpr KeyLanes<kBothKeyCount> kBothLanes = MakeKeyLanes(kBothKeys.key);

// Both tables, for both tolerances 0: no two of their colours share a luma, so each pixel's luma
// names at most one colour. A multiply and a shift take each luma to one of 64 slots, with a
// multiplier chosen so that no two colours share a slot. Each pixel's slot is looked up one by one
// (SSE2 has no lookup of lanes), its colour compared whole and its tables read off the slot. Empty
// slots hold a luma whose own slot is another one, which no pixel landing there can equal.
constexpr int kColourSlotBits = 6;
constexpr uint32_t ColourSlotOf(int32_t y, uint32_t multiplier) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(y)) * multiplier) >> (32 - kColourSlotBits);
}
// The search starts a few thousand odd numbers before the first multiplier that works, to keep the
// work at compile time small; the assertion below fails if the keys ever leave it none.
constexpr uint32_t ColourSlotMultiplier() { return SeparatingMultiplier(0x9E390001u, 0x9E3A0001u, ColourSlotOf); }
struct ColourSlot {
    int16_t y, cb, cr;
    uint16_t tables;  // 0x00FF for a trigger colour, 0xFF00 for a confirm colour, or both
};
struct ColourSlots {
    uint32_t multiplier;
    ColourSlot slot[1 << kColourSlotBits];
};
constexpr ColourSlots MakeColourSlots() {
    ColourSlots t{};
    t.multiplier = ColourSlotMultiplier();
    for (uint32_t s = 0; s < (1u << kColourSlotBits); ++s)
        t.slot[s] = ColourSlot{static_cast<int16_t>(LumaOfAnotherSlot(s, t.multiplier, ColourSlotOf)), 0, 0, 0};
    for (int k = 0; k < kBothKeyCount; ++k) {
        const KeyColour& c = kBothKeys.key[k];
        t.slot[ColourSlotOf(c.y, t.multiplier)] = ColourSlot{static_cast<int16_t>(c.y), static_cast<int16_t>(c.cb),
                                                             static_cast<int16_t>(c.cr), TablesOf(k)};
    }
    return t;
}
constexpr ColourSlots kColourSlots = MakeColourSlots();
static_assert(kColourSlots.multiplier != 0, "two colours of the key tables share a slot");
static_assert(sizeof(ColourSlot) == 8);

// Inlined: a call per group cost 4% of a dense frame.
__attribute__((always_inline)) inline KeyBits MatchBothExact(const PixelYC* p, const KeyLanes<kBothKeyCount>& lanes,
                                                             const ColourSlots& slots) {
    const V r0 = LoadPart(p, 0), r1 = LoadPart(p, 1), r2 = LoadPart(p, 2);
    const V y = GatherY(r0, r1, r2);
    if (AllFirstKey(lanes, r0, r1, r2, y)) return KeyBits{(1u << kPix) - 1, 0};
    auto slot = [&](int i) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&slots.slot[ColourSlotOf(p[i].y, slots.multiplier)]));
    };
    // Two slots per register, so that transposing them gives y, cb, cr and the tables in the
    // gathered lane order 0, 3, 6, 1, 4, 7, 2, 5.
    const V a = _mm_unpacklo_epi64(slot(0), slot(4)), b = _mm_unpacklo_epi64(slot(3), slot(7));
    const V c = _mm_unpacklo_epi64(slot(6), slot(2)), d = _mm_unpacklo_epi64(slot(1), slot(5));
    const V ab_low = _mm_unpacklo_epi16(a, b), ab_high = _mm_unpackhi_epi16(a, b);
    const V cd_low = _mm_unpacklo_epi16(c, d), cd_high = _mm_unpackhi_epi16(c, d);
    const V y_cb_first = _mm_unpacklo_epi32(ab_low, cd_low), cr_tables_first = _mm_unpackhi_epi32(ab_low, cd_low);
    const V y_cb_second = _mm_unpacklo_epi32(ab_high, cd_high), cr_tables_second = _mm_unpackhi_epi32(ab_high, cd_high);
    const V key_y = _mm_unpacklo_epi64(y_cb_first, y_cb_second), key_cb = _mm_unpackhi_epi64(y_cb_first, y_cb_second);
    const V key_cr = _mm_unpacklo_epi64(cr_tables_first, cr_tables_second);
    const V tables = _mm_unpackhi_epi64(cr_tables_first, cr_tables_second);
    const V cb = GatherCb(r0, r1, r2), cr = GatherCr(r0, r1, r2);
    const V same = And(CmpEq16(y, key_y), And(CmpEq16(cb, key_cb), CmpEq16(cr, key_cr)));
    // A lane's trigger table is its low byte, its confirm table its high byte: either is negative
    // as a 16-bit lane when at the top.
    const V found = And(same, tables);
    return KeyBits{LaneGroupBits(_mm_slli_epi16(found, 8), LanesToPixels), LaneGroupBits(found, LanesToPixels)};
}
#endif

inline uint32_t LoadNotes16(const uint8_t* notes) { return notes[0] | (uint32_t{notes[1]} << 8); }

bool ScanNotingConfirmsRow(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride,
                           uint8_t* confirms) {
    if (!FastTolerances(tolerances) || stride < kMinStride)
        return ScanNotingConfirmsRowPlain(pixels, n, tolerances, cells, stride, confirms);
    const KeyTest<9> trigger_keys(TriggerKeys, kTriggerLanes, kTriggerSlots, tolerances);
    const KeyTest<11> confirm_keys(ConfirmKeys, kConfirmLanes, kConfirmSlots, tolerances);
#if !defined(ORVANE_VEC_BYTE_LOOKUP)
    const KeyLanes<kBothKeyCount>* both = &kBothLanes;
    const ColourSlots* colour_slots = &kColourSlots;
    asm("" : "+r"(both), "+r"(colour_slots));  // as for KeyTest's tables
#endif
    // Each 16 pixels' confirm colours go to two bytes of notes; the last few pixels of a chunk
    // start on a whole byte of them.
    auto scan = [&](auto match) {
        return ScanInChunks(
            n, cells, stride,
            [&](int32_t x) {
                KeyBits bits{0, 0};
                for (int j = 0; j < 16; j += kPix) {
                    const KeyBits group = match(pixels + x + j);
                    bits.triggers |= group.triggers << j;
                    bits.confirms |= group.confirms << j;
                }
                StoreNotes16(confirms + x / 8, bits.confirms);
                return bits.triggers;
            },
            [&](int32_t x, int32_t count) {
                return ScanNotingConfirmsRowPlain(pixels + x, count, tolerances, cells + x, stride, confirms + x / 8);
            });
    };
    if (!trigger_keys.exact)
        return scan([&](const PixelYC* p) { return KeyBits{MatchBits(p, trigger_keys), MatchBits(p, confirm_keys)}; });
#if defined(ORVANE_VEC_BYTE_LOOKUP)
    return scan([&](const PixelYC* p) { return MatchBothExact(p, trigger_keys, confirm_keys); });
#else
    return scan([&](const PixelYC* p) { return MatchBothExact(p, *both, *colour_slots); });
#endif
}

bool ConfirmNotedRow(const uint8_t* confirms, uint8_t* cells, int32_t n) {
    const __m128i candidate = Splat8(MarkCandidate), hit = Splat8(MarkHit);
    bool confirmed = false;
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const uint32_t noted = LoadNotes16(confirms + x / 8);
        if (!noted) continue;
        const __m128i c = Load16(cells + x);
        const uint32_t bits = Bits16(_mm_cmpeq_epi8(c, candidate)) & noted;
        if (!bits) continue;
        const __m128i hits = Bytes16(bits);
        Store16(cells + x, _mm_or_si128(_mm_andnot_si128(hits, c), _mm_and_si128(hits, hit)));
        confirmed = true;
    }
    const bool rest = ConfirmNotedRowPlain(confirms + x / 8, cells + x, n - x);
    return confirmed || rest;
}

// ---- ExpandHits ---------------------------------------------------------------------------------

// The columns the blocks of a chunk's hits cover, bits j .. j + 9 for hit j: as bits from the
// column ten to the left of the chunk on, every cell of the union in each of the ten rows.
static_assert(kBlockSize == 10, "BlockCover spreads each hit over ten bits");
inline uint64_t BlockCover(uint64_t hits) {
    const uint64_t two = hits | (hits << 1);
    const uint64_t four = two | (two << 2);
    const uint64_t eight = four | (four << 4);
    return eight | (two << 8);
}

// The hits of 64 cells from p on, one bit each, those from cell `count` on left out.
inline uint64_t HitBits64(const uint8_t* p, int32_t count) {
#if defined(ORVANE_VEC_256)
    const __m256i hit = _mm256_set1_epi8(static_cast<char>(MarkHit));
    auto bits32 = [&](const uint8_t* q) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, hit))));
    };
    uint64_t bits = bits32(p) | (bits32(p + 32) << 32);
#else
    const __m128i hit = Splat8(MarkHit);
    auto bits16 = [&](const uint8_t* q) { return static_cast<uint64_t>(Bits16(_mm_cmpeq_epi8(Load16(q), hit))); };
    uint64_t bits = bits16(p) | (bits16(p + 16) << 16) | (bits16(p + 32) << 32) | (bits16(p + 48) << 48);
#endif
    return count < 64 ? bits & ((uint64_t{1} << count) - 1) : bits;
}

#if defined(ORVANE_VEC_256)
// 32 mask bytes from 32 bits.
inline __m256i Bytes32(uint32_t bits) {
    const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byte_of_bit);
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}
#endif

// The blocks of a chunk's hits: the cells one to ten columns left of each, as bits from ten
// columns before the chunk on, 0..63 in `low` and 64..72 in `high`.
struct Cover {
    uint64_t low;
    uint32_t high;
};
inline Cover CoverOf(uint64_t hits) {
    // Bits 64..72 come from the hits from 55 on.
    return Cover{BlockCover(hits), static_cast<uint32_t>(BlockCover(hits >> 55) >> 9)};
}

// Writes `code` into the cells of `cover`'s bits, from `first` on.
inline void FillCover(uint8_t* first, Cover cover, uint8_t code) {
#if defined(ORVANE_VEC_256)
    const __m256i fill = _mm256_set1_epi8(static_cast<char>(code));
    const uint32_t words[3] = {static_cast<uint32_t>(cover.low), static_cast<uint32_t>(cover.low >> 32), cover.high};
    for (int k = 0; k < 3; ++k) {
        const uint32_t b = words[k];
        __m256i* at = reinterpret_cast<__m256i*>(first + 32 * k);
        if (b == 0xFFFFFFFFu) _mm256_storeu_si256(at, fill);
        else if (b) _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), fill, Bytes32(b)));
    }
#else
    const __m128i fill = Splat8(code);
    for (int k = 0; k < 5; ++k) {
        const uint32_t b = k < 4 ? static_cast<uint32_t>(cover.low >> (16 * k)) & 0xFFFF : cover.high;
        if (b == 0xFFFF) Store16(first + 16 * k, fill);
        else if (b) Blend16(first + 16 * k, Bytes16(b), fill);
    }
#endif
}

// A row of cells takes the blocks of the hits of the ten rows below it: each column's cell in
// row r is covered when a hit lies one to ten columns right of it in rows r + 1 .. r + 10. So the
// rows go down the frame keeping each 64-column chunk's hits of the last ten rows as bits; once
// row k's are in, row k - 10 has all its hits below, and their union is widened to blocks and
// written once. Each cell is written once instead of once for every hit row below it. Writing row
// k - 10 reaches no row after it but the cells of its last chunk, rewritten as they are, and the
// end of the row before it, both read already; the flags set for row k are those of rows already
// read too.
constexpr int kExpandChunks = 128;  // chunks of 64 columns: rows up to 8192 cells

void ExpandRows(uint8_t* cells, uint8_t* flags, int32_t k0, int32_t k1, int32_t n, ptrdiff_t stride, uint8_t code) {
    if (stride < kMinStride || n > 64 * kExpandChunks) return ExpandRowsPlain(cells, flags, k0, k1, n, stride, code);
    constexpr int kMaskWords = kExpandChunks / 64;
    const int chunks = (n + 63) / 64;
    // Of each of the last ten rows: the hits of its chunks that hold any, and which chunks those
    // are; the other chunks' hits are stale.
    uint64_t hits[kBlockSize][kExpandChunks];
    uint64_t chunks_with_hits[kBlockSize][kMaskWords] = {};
    bool any_hits[kBlockSize] = {};
    int rows_with_hits = 0;  // of the last ten
    for (int32_t k = k0; k < k1 + kBlockSize - 1; ++k) {
        const int slot = static_cast<int>((k - k0) % kBlockSize);
        uint64_t* mask = chunks_with_hits[slot];
        bool any = false;
        if (any_hits[slot]) {
            for (int i = 0; i < kMaskWords; ++i) mask[i] = 0;
            --rows_with_hits;
        }
        if (k < k1 && flags[k] == MarkHit) {
            const uint8_t* row = cells + k * stride;
            for (int c = 0; c < chunks; ++c) {
                const uint64_t bits = HitBits64(row + 64 * c, n - 64 * c);
                if (!bits) continue;
                hits[slot][c] = bits;
                mask[c / 64] |= uint64_t{1} << (c % 64);
                any = true;
            }
            if (any)
                for (int32_t m = 0; m < kBlockSize; ++m) flags[k - kBlockSize + m] = code;
        }
        any_hits[slot] = any;
        rows_with_hits += any;
        if (!rows_with_hits) continue;
        uint8_t* target = cells + (k - kBlockSize) * stride - kBlockSize;
        for (int word = 0; word < kMaskWords; ++word) {
            uint64_t visit = 0;
            for (int i = 0; i < kBlockSize; ++i) visit |= chunks_with_hits[i][word];
            for (; visit; visit &= visit - 1) {
                const int c = 64 * word + __builtin_ctzll(visit);
                uint64_t below = 0;
                for (int i = 0; i < kBlockSize; ++i)
                    if ((chunks_with_hits[i][word] >> (c % 64)) & 1) below |= hits[i][c];
                FillCover(target + 64 * c, CoverOf(below), code);
            }
        }
    }
}

// ---- PairPending --------------------------------------------------------------------------------

// Right to left, 16 cells at a time (32 where the registers are that wide and the partners that
// far), each group's cells and partners read before it is written: every partner lies at least
// 25 positions before its cell, in a group not yet written. A partner counts when pending or
// already paired.
bool PairRow(uint8_t* cells, int32_t n, ptrdiff_t distance, uint8_t code) {
    if (distance < 16) return PairRowPlain(cells, n, distance, code);
    const __m128i pending = Splat8(MarkPending), fill = Splat8(code);
    bool paired = false;
    int32_t x = n;
#if defined(ORVANE_VEC_256)
    if (distance >= 32) {
        const __m256i pending32 = _mm256_set1_epi8(static_cast<char>(MarkPending));
        const __m256i fill32 = _mm256_set1_epi8(static_cast<char>(code));
        for (; x >= 32; x -= 32) {
            __m256i* p = reinterpret_cast<__m256i*>(cells + x - 31);
            const __m256i c = _mm256_loadu_si256(p);
            const __m256i is_pending = _mm256_cmpeq_epi8(c, pending32);
            if (!_mm256_movemask_epi8(is_pending)) continue;
            const __m256i partners = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + x - 31 - distance));
            const __m256i partnered =
                _mm256_or_si256(_mm256_cmpeq_epi8(partners, pending32), _mm256_cmpeq_epi8(partners, fill32));
            const __m256i pairs = _mm256_and_si256(is_pending, partnered);
            if (!_mm256_movemask_epi8(pairs)) continue;
            _mm256_storeu_si256(p, _mm256_blendv_epi8(c, fill32, pairs));
            paired = true;
        }
    }
#endif
    for (; x >= 16; x -= 16) {
        uint8_t* p = cells + x - 15;
        const __m128i c = Load16(p);
        const __m128i is_pending = _mm_cmpeq_epi8(c, pending);
        if (!Bits16(is_pending)) continue;
        const __m128i partners = Load16(p - distance);
        const __m128i partnered = _mm_or_si128(_mm_cmpeq_epi8(partners, pending), _mm_cmpeq_epi8(partners, fill));
        const __m128i pairs = _mm_and_si128(is_pending, partnered);
        if (!Bits16(pairs)) continue;
        Store16(p, _mm_or_si128(_mm_andnot_si128(pairs, c), _mm_and_si128(pairs, fill)));
        paired = true;
    }
    const bool rest = PairRowPlain(cells, x, distance, code);
    return paired || rest;
}

// ---- PaintFrame ---------------------------------------------------------------------------------

inline bool IsPaintCode(uint8_t code) { return code == MarkBlur || code == MarkFill1 || code == MarkFill2; }
inline uint32_t PaintBits16(const uint8_t* cells) {
    // MarkBlur, MarkFill1 and MarkFill2 are the three codes from 0x68 on.
    const __m128i offset = _mm_sub_epi8(Load16(cells), Splat8(MarkBlur));
    return Bits16(_mm_cmpeq_epi8(_mm_subs_epu8(offset, Splat8(2)), _mm_setzero_si128()));
}

inline void FillPixels(PixelYC* out, int32_t count, PixelYC colour) {
    PixelYC pattern[8];
    for (PixelYC& p : pattern) p = colour;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pattern);
    const __m128i a = Load16(bytes), b = Load16(bytes + 16), c = Load16(bytes + 32);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint8_t* o = reinterpret_cast<uint8_t*>(out + i);
        Store16(o, a);
        Store16(o + 16, b);
        Store16(o + 32, c);
    }
    for (; i < count; ++i) out[i] = colour;
}

// Copies `count` pixels with streaming stores from the first 16-byte boundary of `out` on, 64
// bytes at a time; the bytes before and after go as usual.
inline void StreamPixels(PixelYC* out, const PixelYC* in, int32_t count) {
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    const uint8_t* i = reinterpret_cast<const uint8_t*>(in);
    const size_t bytes = static_cast<size_t>(count) * sizeof(PixelYC);
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(o) & 15)) & 15;
    if (bytes < head + 64) {
        std::memcpy(o, i, bytes);
        return;
    }
    std::memcpy(o, i, head);
    size_t k = head;
    for (; k + 64 <= bytes; k += 64)
        for (size_t part = 0; part < 64; part += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(o + k + part), Load16(i + k + part));
    std::memcpy(o + k, i + k, bytes - k);
}

// Runs of copied pixels are copied whole, runs of a fill code filled whole; blur runs are skipped.
// With kStream, copied runs of at least kStreamPixels go out with streaming stores.
template <bool kStream>
void PaintRowWith(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1,
                  PixelYC colour2) {
    constexpr int32_t kStreamPixels = 64;
    int32_t x = 0;
    while (x < n) {
        int32_t end = x;
        for (;;) {
            if (end + 16 <= n) {
                const uint32_t bits = PaintBits16(cells + end);
                if (!bits) {
                    end += 16;
                    continue;
                }
                end += __builtin_ctz(bits);
                break;
            }
            while (end < n && !IsPaintCode(cells[end])) ++end;
            break;
        }
        if (kStream && end - x >= kStreamPixels) StreamPixels(out + x, in + x, end - x);
        else if (end > x) std::memcpy(out + x, in + x, static_cast<size_t>(end - x) * sizeof(PixelYC));
        if (end >= n) break;
        const uint8_t code = cells[end];
        int32_t run_end = end + 1;
        for (;;) {
            if (run_end + 16 <= n) {
                const uint32_t same = Bits16(_mm_cmpeq_epi8(Load16(cells + run_end), Splat8(code)));
                if (same == 0xFFFF) {
                    run_end += 16;
                    continue;
                }
                run_end += __builtin_ctz(~same);
                break;
            }
            while (run_end < n && cells[run_end] == code) ++run_end;
            break;
        }
        if (code != MarkBlur) FillPixels(out + end, run_end - end, code == MarkFill1 ? colour1 : colour2);
        x = run_end;
    }
}

void PaintRow(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1, PixelYC colour2) {
    PaintRowWith<false>(cells, in, out, n, colour1, colour2);
}

void PaintRowStreaming(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1,
                       PixelYC colour2) {
    PaintRowWith<true>(cells, in, out, n, colour1, colour2);
}
