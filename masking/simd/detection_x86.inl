// The detection rows of the fast kernels: ScanTriggers, ConfirmCandidates, and the scan that notes
// the confirm colours for the confirm that follows it, over the key tests of key_test_x86.inl.
// Included inside the kernel set's namespace, after the vec_*.h header and cell_bytes_x86.inl, and
// compiled once per instruction set. Every kernel gives exactly the result of its plain version in
// the pass files; where an input lies outside what it handles, it hands the row to the plain one.

// ---- ScanTriggers -------------------------------------------------------------------------------

bool ScanTriggersRow(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride) {
    if (!FastTolerances(tolerances) || stride < kMinStride)
        return ScanTriggersRowPlain(pixels, n, tolerances, cells, stride);
    const KeyTest<9> keys(TriggerKeys, kTriggerLanes, kTriggerSlots, tolerances);
    auto rest = [&](int32_t x, int32_t count) {
        return ScanTriggersRowPlain(pixels + x, count, tolerances, cells + x, stride);
    };
    if (keys.exact)
        return ScanInChunks(
            n, cells, stride, [&](int32_t x) { return MatchBits16<true>(pixels + x, keys); }, rest);
    return ScanInChunks(
        n, cells, stride, [&](int32_t x) { return MatchBits16<false>(pixels + x, keys); }, rest);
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
        const uint32_t bits = (exact ? MatchBits16<true>(pixels + x, keys, candidates)
                                     : MatchBits16<false>(pixels + x, keys, candidates)) &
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

// Both tables, for both tolerances 0, by the colours' 64 slots (key_slots.inl): each pixel's slot
// is looked up one by one (SSE2 has no lookup of lanes), its colour compared whole and its tables
// read off the slot.
constexpr int kColourSlotBits = 6;
constexpr uint32_t ColourSlotOf(int32_t y, uint32_t multiplier) {
    return (static_cast<uint32_t>(static_cast<uint16_t>(y)) * multiplier) >> (32 - kColourSlotBits);
}
// The search starts a few thousand odd numbers before the first multiplier that works, to keep the
// work at compile time small; the assertion below fails if the keys ever leave it none.
constexpr uint32_t ColourSlotMultiplier() {
    return SeparatingMultiplier(kBothKeys.key, 0x9E390001u, 0x9E3A0001u, ColourSlotOf);
}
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
        t.slot[ColourSlotOf(c.y, t.multiplier)] =
            ColourSlot{static_cast<int16_t>(c.y), static_cast<int16_t>(c.cb), static_cast<int16_t>(c.cr), TablesOf(k)};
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
