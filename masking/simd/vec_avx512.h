// Vector operations for the AVX-512 blur: 32 pixels per group, three 64-byte registers holding the
// group's bytes in memory order. Only the operations the blur needs are here; like the AVX2 ones,
// those that interleave or pack lanes work within each 16 bytes, and those that move lanes across
// the register say so. Included inside the kernel set's namespace, after <immintrin.h>.

using V = __m512i;
using F = __m512;
constexpr int kPix = 32;
constexpr uint64_t kFullMask = ~uint64_t{0};  // MoveMask of an all-ones register
constexpr uint32_t kAllPixels = 0xFFFFFFFFu;

// Register k (0..2) of the group's bytes in memory order: bytes 64 * k to 64 * k + 63.
inline V LoadInOrder(const PixelYC* p, int k) { return _mm512_loadu_si512(reinterpret_cast<const char*>(p) + 64 * k); }
inline void StoreInOrder(PixelYC* p, int k, V v) { _mm512_storeu_si512(reinterpret_cast<char*>(p) + 64 * k, v); }
// The 16-bit lanes of v moved n places up across the whole register, the top n lanes of `below`
// (the register before it in memory) coming in at the bottom: each 16 bytes of v take their low
// lanes from the 16 bytes under them, which alignr_epi32 moves into place.
template <int n>
inline V LanesUp(V v, V below) {
    return _mm512_alignr_epi8(v, _mm512_alignr_epi32(v, below, 12), 16 - 2 * n);
}
inline V Set16(int v) { return _mm512_set1_epi16(static_cast<short>(v)); }
inline V Set32(int v) { return _mm512_set1_epi32(v); }
inline V Zero() { return _mm512_setzero_si512(); }
inline V And(V a, V b) { return _mm512_and_si512(a, b); }
inline V Or(V a, V b) { return _mm512_or_si512(a, b); }
inline V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }  // ~a & b
inline V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
inline V CmpEq16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
inline V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
inline uint64_t MoveMask(V a) { return _mm512_movepi8_mask(a); }
inline V WidenLow(V a) { return _mm512_srai_epi32(_mm512_unpacklo_epi16(a, a), 16); }
inline V WidenHigh(V a) { return _mm512_srai_epi32(_mm512_unpackhi_epi16(a, a), 16); }
inline V Narrow(V low, V high) { return _mm512_packs_epi32(low, high); }
inline F ToFloat(V a) { return _mm512_cvtepi32_ps(a); }
inline V TruncToInt(F a) { return _mm512_cvttps_epi32(a); }
inline F SetF(float v) { return _mm512_set1_ps(v); }
inline F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
inline F DivF(F a, F b) { return _mm512_div_ps(a, b); }
inline F AsFloat(V a) { return _mm512_castsi512_ps(a); }
inline V AsInt(F a) { return _mm512_castps_si512(a); }
constexpr int kLanes32 = 16;
inline V Load32(const int32_t* p) { return _mm512_loadu_si512(p); }
inline V LoadLanes16(const int16_t* p) { return _mm512_loadu_si512(p); }
inline void Store32(int32_t* p, V v) { _mm512_storeu_si512(p, v); }
// a - b of the lanes WidenLow and WidenHigh take, as 32-bit lanes: pairs (a, b) times (1, -1).
inline V DiffLow(V a, V b) { return _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), _mm512_set1_epi32(0xFFFF0001)); }
inline V DiffHigh(V a, V b) { return _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), _mm512_set1_epi32(0xFFFF0001)); }

// One 32-bit value per pixel of a group, from 16-bit lanes that hold pixel p in lane 3p mod 32,
// as two registers of 32-bit lanes: lanes 0..15 and 16..31.
inline void PixelHalves(V pixels, V& low, V& high) {
    low = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(pixels));
    high = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(pixels, 1));
}
// Where each 32-bit lane of the registers of WidenLow and WidenHigh (of a group's three registers
// in memory order) finds its pixel among the 32 lanes of PixelHalves' `low` and `high` together.
struct PixelSpread {
    int32_t lane[6][16];
};
constexpr PixelSpread MakePixelSpread() {
    PixelSpread t{};
    for (int i = 0; i < 6; ++i)
        for (int l = 0; l < 16; ++l) {
            const int lane16 = 8 * (l / 4) + (i % 2 ? 4 : 0) + l % 4;  // within register i / 2
            const int pixel = (32 * (i / 2) + lane16) / 3;
            t.lane[i][l] = 3 * pixel % 32;
        }
    return t;
}
constexpr PixelSpread kPixelSpread = MakePixelSpread();
// Those values (as floats) repeated for each of the pixel's three values, in those registers.
inline void SpreadPixels(F low, F high, F (&lanes)[6]) {
    for (int i = 0; i < 6; ++i) lanes[i] = _mm512_permutex2var_ps(low, _mm512_loadu_si512(kPixelSpread.lane[i]), high);
}

// Bit i for each of the 32 cells at `cells` that holds `code`.
inline uint32_t CellBits(const uint8_t* cells, uint8_t code) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(code)))));
}
