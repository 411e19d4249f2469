// Vector operations for the AVX2 kernels: 16 pixels per group, pixels 0..7 in the low 16 bytes of
// each register and pixels 8..15 in the high 16 bytes, so that every operation that moves lanes
// stays within its 16 bytes exactly as the SSE2 kernels do. Included inside the kernel set's
// namespace, after <immintrin.h>.

using V = __m256i;
using F = __m256;
constexpr int kPix = 16;
constexpr uint32_t kFullMask = 0xFFFFFFFFu;

inline V LoadPart(const PixelYC* p, int part) {
    const char* bytes = reinterpret_cast<const char*>(p) + 16 * part;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
inline void StorePart(PixelYC* p, int part, V v) {
    char* bytes = reinterpret_cast<char*>(p) + 16 * part;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 48), _mm256_extracti128_si256(v, 1));
}
inline V Pattern16(short a, short b, short c, short d, short e, short f, short g, short h) {
    return _mm256_setr_epi16(a, b, c, d, e, f, g, h, a, b, c, d, e, f, g, h);
}
inline V Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline V Set32(int v) { return _mm256_set1_epi32(v); }
inline V Zero() { return _mm256_setzero_si256(); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
inline V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
inline V CmpGt16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
inline V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
inline V CmpEq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
inline V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
inline V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
inline V SignOf32(V a) { return _mm256_srai_epi32(a, 31); }
template <int n>
inline V BytesUp(V a) { return _mm256_slli_si256(a, n); }
template <int n>
inline V BytesDown(V a) { return _mm256_srli_si256(a, n); }
inline uint32_t MoveMask(V a) { return static_cast<uint32_t>(_mm256_movemask_epi8(a)); }
inline V WidenLow(V a) { return _mm256_srai_epi32(_mm256_unpacklo_epi16(a, a), 16); }
inline V WidenHigh(V a) { return _mm256_srai_epi32(_mm256_unpackhi_epi16(a, a), 16); }
inline V Narrow(V low, V high) { return _mm256_packs_epi32(low, high); }
inline F ToFloat(V a) { return _mm256_cvtepi32_ps(a); }
inline V TruncToInt(F a) { return _mm256_cvttps_epi32(a); }
inline F SetF(float v) { return _mm256_set1_ps(v); }
inline F AddF(F a, F b) { return _mm256_add_ps(a, b); }
inline F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
inline F DivF(F a, F b) { return _mm256_div_ps(a, b); }
inline F AndF(F a, F b) { return _mm256_and_ps(a, b); }
inline F OrF(F a, F b) { return _mm256_or_ps(a, b); }
inline F AsFloat(V a) { return _mm256_castsi256_ps(a); }
inline V AsInt(F a) { return _mm256_castps_si256(a); }
constexpr int kLanes32 = 8;
inline V Load32(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline V LoadLanes16(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(int32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline V DiffLow(V a, V b) { return _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), Pattern16(1, -1, 1, -1, 1, -1, 1, -1)); }
inline V DiffHigh(V a, V b) { return _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), Pattern16(1, -1, 1, -1, 1, -1, 1, -1)); }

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
inline V ShiftRight16(V a) { return _mm256_srli_epi16(a, n); }
template <int n>
inline V ShiftLeft16(V a) { return _mm256_slli_epi16(a, n); }
