// Vector operations for the AVX2 kernels: 16 pixels per group, pixels 0..7 in the low 16 bytes of
// each register and pixels 8..15 in the high 16 bytes, so that every operation that moves lanes
// stays within its 16 bytes exactly as the SSE2 kernels do. The work maps' cells go 32 at a time.
// Included inside the kernel set's namespace, after <immintrin.h> and cell_bytes_x86.inl.

using V = __m256i;
using F = __m256;

// The work maps' cells 32 at a time, with the operations of Cells16.
struct Cells32 {
    using R = __m256i;
    static constexpr int kWidth = 32;
    static constexpr uint32_t kAll = 0xFFFFFFFFu;
    static R Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(uint8_t* p, R v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static R Splat(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static R Equal(R a, R b) { return _mm256_cmpeq_epi8(a, b); }
    static R Or(R a, R b) { return _mm256_or_si256(a, b); }
    static R And(R a, R b) { return _mm256_and_si256(a, b); }
    static uint32_t Mask(R v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
    static R Select(R mask, R a, R b) { return _mm256_blendv_epi8(a, b, mask); }
    // 32 mask bytes from 32 bits.
    static R FromBits(uint32_t bits) {
        const __m256i byte_of_bit = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                     2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
        const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
        const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), byte_of_bit);
        return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
    }
};
using CellOps = Cells32;  // the widest register of work-map cells
constexpr int kPix = 16;
constexpr uint32_t kFullMask = 0xFFFFFFFFu;
constexpr uint32_t kAllPixels = 0xFFFFu;

inline V LoadPart(const PixelYC* p, int part) {
    const char* bytes = reinterpret_cast<const char*>(p) + 16 * part;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
// Register k (0..2) of the group's bytes in memory order: bytes 32 * k to 32 * k + 31, unlike
// LoadPart.
inline V LoadInOrder(const PixelYC* p, int k) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reinterpret_cast<const char*>(p) + 32 * k));
}
inline void StoreInOrder(PixelYC* p, int k, V v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(reinterpret_cast<char*>(p) + 32 * k), v);
}
// The 16-bit lanes of v moved n places up across the whole register, the top n lanes of `below`
// (the register before it in memory) coming in at the bottom.
template <int n>
inline V LanesUp(V v, V below) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(below, v, 0x21), 16 - 2 * n);
}
inline V Pattern16(short a, short b, short c, short d, short e, short f, short g, short h) {
    return _mm256_setr_epi16(a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h);
}
inline V Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline V Set32(int v) { return _mm256_set1_epi32(v); }
inline V Zero() { return _mm256_setzero_si256(); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
inline V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
inline V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
inline V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
inline V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
template <int n>
inline V BytesUp(V a) {
    return _mm256_slli_si256(a, n);
}
template <int n>
inline V BytesDown(V a) {
    return _mm256_srli_si256(a, n);
}
inline uint32_t MoveMask(V a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
inline V WidenLow(V a) { return _mm256_srai_epi32(_mm256_unpacklo_epi16(a, a), 16); }
inline V WidenHigh(V a) { return _mm256_srai_epi32(_mm256_unpackhi_epi16(a, a), 16); }
inline V Narrow(V low, V high) { return _mm256_packs_epi32(low, high); }
inline F ToFloat(V a) { return _mm256_cvtepi32_ps(a); }
inline V TruncToInt(F a) { return _mm256_cvttps_epi32(a); }
inline F SetF(float v) { return _mm256_set1_ps(v); }
inline F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
inline F DivF(F a, F b) { return _mm256_div_ps(a, b); }
inline F AsFloat(V a) { return _mm256_castsi256_ps(a); }
inline V AsInt(F a) { return _mm256_castps_si256(a); }
constexpr int kLanes32 = 8;
inline V Load32(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline V LoadLanes16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(int32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline V DiffLow(V a, V b) {
    return _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), Pattern16(1, -1, 1, -1, 1, -1, 1, -1));
}
inline V DiffHigh(V a, V b) {
    return _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), Pattern16(1, -1, 1, -1, 1, -1, 1, -1));
}

// One 32-bit value per pixel of a group, from 16-bit lanes that hold pixel p in lane 3p mod 16,
// as two registers of 32-bit lanes: lanes 0..7 and 8..15.
inline void PixelHalves(V pixels, V& low, V& high) {
    low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(pixels));
    high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(pixels, 1));
}
// Where each 32-bit lane of the registers of WidenLow and WidenHigh (of a group's three registers
// in memory order) finds its pixel among those of PixelHalves: the lane of `low` or `high`, and
// whether it is `high`.
struct PixelSpread {
    int32_t lane[6][8];
    int32_t in_high[6][8];
};
constexpr PixelSpread MakePixelSpread() {
    PixelSpread t{};
    for (int i = 0; i < 6; ++i)
        for (int l = 0; l < 8; ++l) {
            const int lane16 = (i % 2 ? 4 : 0) + (l < 4 ? l : 8 + l - 4);  // within register i / 2
            const int pixel = (16 * (i / 2) + lane16) / 3;
            const int at = 3 * pixel % 16;
            t.lane[i][l] = at % 8;
            t.in_high[i][l] = at >= 8 ? -1 : 0;
        }
    return t;
}
constexpr PixelSpread kPixelSpread = MakePixelSpread();
// Those values (as floats) repeated for each of the pixel's three values, in those registers.
inline void SpreadPixels(F low, F high, F (&lanes)[6]) {
    for (int i = 0; i < 6; ++i) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPixelSpread.lane[i]));
        const __m256 in_high = _mm256_loadu_ps(reinterpret_cast<const float*>(kPixelSpread.in_high[i]));
        lanes[i] = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low, at), _mm256_permutevar8x32_ps(high, at), in_high);
    }
}

inline uint32_t LaneGroupBits(V lanes, uint32_t (*per_half)(uint32_t)) {
    const uint32_t bits = MoveMask(_mm256_packs_epi16(lanes, lanes));
    return per_half(bits & 0xFFu) | (per_half((bits >> 16) & 0xFFu) << 8);
}
inline uint32_t CellBits(const uint8_t* cells, uint8_t code) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(code)))));
}

// A byte lookup in a 16-entry table, within each 16 bytes (an index byte with its top bit set
// gives 0), and the 16-bit multiply and shifts that pick a key's slot. The SSE2 set has none of
// the lookup, so only this set matches keys by table.
#define ORVANE_VEC_BYTE_LOOKUP 1
inline V LookupBytes(V table, V index) { return _mm256_shuffle_epi8(table, index); }
inline V LoadTable(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline V MulLow16(V a, V b) { return _mm256_mullo_epi16(a, b); }
template <int n>
inline V ShiftRight16(V a) {
    return _mm256_srli_epi16(a, n);
}
template <int n>
inline V ShiftLeft16(V a) {
    return _mm256_slli_epi16(a, n);
}
