// The key tests of the fast kernels: which pixels of a group have a key colour, written once over
// the vector operations of vec_sse2.h or vec_avx2.h. Which form a kernel takes:
// - MatchBits, any tolerances up to kFastToleranceLimit: each key's range, luma first;
// - MatchBitsExact, both tolerances 0 (the filter's default): with a byte lookup (AVX2) the key
//   slot of each luma (MatchBitsBySlot), without one (SSE2) a comparison with every key's luma;
// - MatchBothExact (detection_x86.inl), both tables at once for the scan that notes the confirm
//   colours, and MatchBoth32 (scan_avx512.inl), the same 32 pixels at a time.
// Included inside the kernel set's namespace, after the vec_*.h header and cell_bytes_x86.inl, and
// compiled once per instruction set. Every kernel gives exactly the result of its plain version in
// the pass files; where an input lies outside what it handles, it hands the row to the plain one.
//
// The fast kernels call no inline function of the shared headers: compiled with wider
// instructions, such a function could be the copy the linker keeps for every caller. Single
// pixels go to the plain kernels and VerticalBlur, which live in their own files.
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

// Where the instruction set has a byte lookup, exact matching goes by table instead: each key
// table's colours in 16 slots (key_slots.inl), looked up by byte.
constexpr int kSlotShift = 12;
constexpr auto SlotOf = LowWordSlot<kSlotShift>;
struct KeySlots {
    uint32_t multiplier;
    alignas(32) uint8_t bytes[3][2][32];  // y, cb, cr; low byte, high byte; by slot, in each 16 bytes
};
template <int N>
constexpr KeySlots MakeKeySlots(const KeyColour (&keys)[N]) {
    KeySlots t{};
    t.multiplier = SeparatingMultiplier(keys, 1, 0x10000, SlotOf);
    for (int s = 0; s < 16; ++s) {
        KeyColour key{LumaOfAnotherSlot(static_cast<uint32_t>(s), t.multiplier, SlotOf), 0, 0};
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
