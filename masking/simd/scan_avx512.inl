// The key scans of the avx512 set, for both tolerances 0, the filter's default: 32 pixels at a
// time, each compared with the one key colour its luma can belong to. Other tolerances and narrow
// buffers go to the AVX2 scans. Included inside the kernel set's namespace, after vec_avx512.h,
// cell_bytes_x86.inl and both_keys.inl.
//
// A group's three registers hold its 96 values in memory order: value c (y, cb, cr) of pixel p is
// lane 3p + c. Two permutes gather one value of every pixel into one register in pixel order, so
// the comparisons give the pixels' bits directly.

struct ValueGather {
    uint16_t first[3][32];  // lane 3p + c among r0 and r1, where it lies there
    uint16_t last[3][32];   // lane 3p + c - 64 of r2, where it lies there
    uint32_t in_last[3];    // the pixels whose value c lies in r2
};
constexpr ValueGather MakeValueGather() {
    ValueGather t{};
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 32; ++p) {
            const int lane = 3 * p + c;
            t.first[c][p] = static_cast<uint16_t>(lane < 64 ? lane : 0);
            t.last[c][p] = static_cast<uint16_t>(lane < 64 ? 0 : lane - 64);
            if (lane >= 64) t.in_last[c] |= 1u << p;
        }
    return t;
}
constexpr ValueGather kValueGather = MakeValueGather();

inline V GatherValue(V r0, V r1, V r2, int c) {
    const V first = _mm512_permutex2var_epi16(r0, _mm512_loadu_si512(kValueGather.first[c]), r1);
    return _mm512_mask_permutexvar_epi16(first, kValueGather.in_last[c], _mm512_loadu_si512(kValueGather.last[c]), r2);
}

// The colours of both key tables in 64 slots (key_slots.inl), looked up by a two-register permute.
constexpr int kKeySlotShift = 10;
constexpr auto KeySlotOf = LowWordSlot<kKeySlotShift>;
struct KeySlotTable {
    uint32_t multiplier;
    // y, cb, cr and the tables (0x00FF for a trigger colour, 0xFF00 for a confirm colour, or both)
    // of each slot's colour
    alignas(64) int16_t value[4][64];
};
constexpr KeySlotTable MakeKeySlotTable() {
    KeySlotTable t{};
    t.multiplier = SeparatingMultiplier(kBothKeys.key, 1, 0x10000, KeySlotOf);
    for (uint32_t s = 0; s < 64; ++s)
        t.value[0][s] = static_cast<int16_t>(LumaOfAnotherSlot(s, t.multiplier, KeySlotOf));
    for (int k = 0; k < kBothKeyCount; ++k) {
        const KeyColour& c = kBothKeys.key[k];
        const int s = KeySlotOf(c.y, t.multiplier);
        t.value[0][s] = static_cast<int16_t>(c.y);
        t.value[1][s] = static_cast<int16_t>(c.cb);
        t.value[2][s] = static_cast<int16_t>(c.cr);
        t.value[3][s] = static_cast<int16_t>(TablesOf(k));
    }
    return t;
}
constexpr KeySlotTable kKeySlotTable = MakeKeySlotTable();
static_assert(kKeySlotTable.multiplier != 0, "two colours of the key tables share a slot");

// The table in registers, loaded once per row.
struct KeySlotLookup {
    V multiplier;
    V low[4], high[4];  // slots 0..31 and 32..63 of each value
    KeySlotLookup() : multiplier(Set16(static_cast<int>(kKeySlotTable.multiplier))) {
        for (int c = 0; c < 4; ++c) {
            low[c] = _mm512_loadu_si512(kKeySlotTable.value[c]);
            high[c] = _mm512_loadu_si512(kKeySlotTable.value[c] + 32);
        }
    }
    V Slot(V y) const { return _mm512_srli_epi16(_mm512_mullo_epi16(y, multiplier), kKeySlotShift); }
    V Value(int c, V slot) const { return _mm512_permutex2var_epi16(low[c], slot, high[c]); }
};

struct KeyBits32 {
    uint32_t triggers, confirms;
};

// Black frames take the shortcut of key_slots.inl: a group whose values are all 0 is black
// throughout, a trigger colour and no confirm colour.

// The bits, in pixel order, of the `count` (1..32) pixels at p that have a trigger colour and that
// have a confirm colour. Fewer than 32 pixels are loaded under a mask, which reads nothing past
// them.
inline KeyBits32 MatchBoth32(const PixelYC* p, int32_t count, const KeySlotLookup& keys) {
    const char* bytes = reinterpret_cast<const char*>(p);
    V r[3];
    __mmask32 pixels = ~__mmask32{0};
    if (count == 32) {
        for (int k = 0; k < 3; ++k) r[k] = _mm512_loadu_si512(bytes + 64 * k);
    } else {
        pixels = (__mmask32{1} << count) - 1;
        for (int k = 0; k < 3; ++k) {
            const int32_t lanes = 3 * count - 32 * k;
            const __mmask32 load = lanes >= 32 ? ~__mmask32{0} : lanes <= 0 ? 0 : (__mmask32{1} << lanes) - 1;
            r[k] = _mm512_maskz_loadu_epi16(load, bytes + 64 * k);
        }
    }
    const V any_value = _mm512_ternarylogic_epi32(r[0], r[1], r[2], 0xFE);  // r0 | r1 | r2
    if (!_mm512_test_epi64_mask(any_value, any_value)) return KeyBits32{pixels, 0};
    const V y = GatherValue(r[0], r[1], r[2], 0);
    const V slot = keys.Slot(y);
    const __mmask32 same_y = _mm512_mask_cmpeq_epi16_mask(pixels, y, keys.Value(0, slot));
    if (!same_y) return KeyBits32{0, 0};
    __mmask32 same = _mm512_mask_cmpeq_epi16_mask(same_y, GatherValue(r[0], r[1], r[2], 1), keys.Value(1, slot));
    same = _mm512_mask_cmpeq_epi16_mask(same, GatherValue(r[0], r[1], r[2], 2), keys.Value(2, slot));
    const V tables = keys.Value(3, slot);
    return KeyBits32{_mm512_mask_test_epi16_mask(same, tables, Set16(0x00FF)),
                     _mm512_mask_test_epi16_mask(same, tables, Set16(0xFF00))};
}

// The scan of a row by ScanInChunks, which asks for 16 pixels at a time: the first half of each
// 32 matches them all and keeps the second half's bits for the next call. With `confirms`, each
// 16 pixels' confirm colours go to two bytes of notes as they are handed on.
inline bool ScanRowBySlots(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride,
                           uint8_t* confirms) {
    const KeySlotLookup keys;
    KeyBits32 kept{0, 0};
    auto triggers16 = [&](int32_t x) {
        KeyBits32 half;
        if (x % 32 == 0) {
            kept = MatchBoth32(pixels + x, n - x < 32 ? n - x : 32, keys);
            half = KeyBits32{kept.triggers & 0xFFFF, kept.confirms & 0xFFFF};
        } else {
            half = KeyBits32{kept.triggers >> 16, kept.confirms >> 16};
        }
        if (confirms) StoreNotes16(confirms + x / 8, half.confirms);
        return half.triggers;
    };
    auto rest = [&](int32_t x, int32_t count) {
        return confirms ? ScanNotingConfirmsRowPlain(pixels + x, count, tolerances, cells + x, stride, confirms + x / 8)
                        : ScanTriggersRowPlain(pixels + x, count, tolerances, cells + x, stride);
    };
    return ScanInChunks(n, cells, stride, triggers16, rest);
}

inline bool ScansBySlots(Tolerances tolerances, ptrdiff_t stride) {
    return tolerances.luma == 0 && tolerances.chroma == 0 && stride >= kMinStride;
}

bool ScanTriggersRow(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride) {
    if (!ScansBySlots(tolerances, stride)) return Avx2Kernels().scan_triggers_row(pixels, n, tolerances, cells, stride);
    return ScanRowBySlots(pixels, n, tolerances, cells, stride, nullptr);
}

bool ScanNotingConfirmsRow(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride,
                           uint8_t* confirms) {
    if (!ScansBySlots(tolerances, stride))
        return Avx2Kernels().scan_noting_confirms_row(pixels, n, tolerances, cells, stride, confirms);
    return ScanRowBySlots(pixels, n, tolerances, cells, stride, confirms);
}
