// Vector operations for the SSE2 kernels: 8 pixels per group, one 16-byte register per third of
// them, and the work maps' cells 16 at a time. Included inside the kernel set's namespace, after
// <emmintrin.h> and cell_bytes_x86.inl.

using V = __m128i;
using F = __m128;
using CellOps = Cells16;                // the widest register of work-map cells
constexpr int kPix = 8;                 // pixels per group
constexpr uint32_t kFullMask = 0xFFFF;  // MoveMask of an all-ones register
constexpr uint32_t kAllPixels = 0xFFu;  // a bit for each pixel of a group

// Third `part` (0..2) of the group of pixels at p: bytes 16 * part to 16 * part + 15.
inline V LoadPart(const PixelYC* p, int part) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(p) + 16 * part));
}
// Register k (0..2) of the group's bytes in memory order; for SSE2 the same as LoadPart.
inline V LoadInOrder(const PixelYC* p, int k) { return LoadPart(p, k); }
inline void StoreInOrder(PixelYC* p, int k, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(p) + 16 * k), v);
}
// The 16-bit lanes of v moved n places up, the top n lanes of `below` (the register before it in
// memory) coming in at the bottom.
template <int n>
inline V LanesUp(V v, V below) {
    return _mm_or_si128(_mm_slli_si128(v, 2 * n), _mm_srli_si128(below, 16 - 2 * n));
}
// The same eight 16-bit lanes in every 16-byte block of a register.
inline V Pattern16(short a, short b, short c, short d, short e, short f, short g, short h) {
    return _mm_setr_epi16(a, b, c, d, e, f, g, h);
}
inline V Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline V Set32(int v) { return _mm_set1_epi32(v); }
inline V Zero() { return _mm_setzero_si128(); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
inline V Add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
inline V CmpGt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
inline V Max16(V a, V b) { return _mm_max_epi16(a, b); }
inline V CmpEq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
inline V Add32(V a, V b) { return _mm_add_epi32(a, b); }
template <int n>
inline V BytesUp(V a) {
    return _mm_slli_si128(a, n);
}  // towards higher lanes, within each 16 bytes
template <int n>
inline V BytesDown(V a) {
    return _mm_srli_si128(a, n);
}
inline uint32_t MoveMask(V a) { return static_cast<uint32_t>(_mm_movemask_epi8(a)); }
// Signed 16-bit lanes to signed 32-bit: lanes 0..3 and 4..7 of each 16 bytes.
inline V WidenLow(V a) { return _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16); }
inline V WidenHigh(V a) { return _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16); }
inline V Narrow(V low, V high) { return _mm_packs_epi32(low, high); }
inline F ToFloat(V a) { return _mm_cvtepi32_ps(a); }
inline V TruncToInt(F a) { return _mm_cvttps_epi32(a); }
inline F SetF(float v) { return _mm_set1_ps(v); }
inline F MulF(F a, F b) { return _mm_mul_ps(a, b); }
inline F DivF(F a, F b) { return _mm_div_ps(a, b); }
inline F AsFloat(V a) { return _mm_castsi128_ps(a); }
inline V AsInt(F a) { return _mm_castps_si128(a); }
constexpr int kLanes32 = 4;  // 32-bit lanes per register
inline V Load32(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline V LoadLanes16(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store32(int32_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// a - b of the signed 16-bit lanes as 32-bit lanes, lanes 0..3 and 4..7 of each 16 bytes (the lanes
// of WidenLow and WidenHigh): one multiply-add of the interleaved pair with (1, -1), which cannot
// overflow.
inline V DiffLow(V a, V b) { return _mm_madd_epi16(_mm_unpacklo_epi16(a, b), Pattern16(1, -1, 1, -1, 1, -1, 1, -1)); }
inline V DiffHigh(V a, V b) { return _mm_madd_epi16(_mm_unpackhi_epi16(a, b), Pattern16(1, -1, 1, -1, 1, -1, 1, -1)); }

// One 32-bit value per pixel of a group, from 16-bit lanes that hold pixel p in lane 3p mod kPix,
// as two registers of 32-bit lanes: lanes 0..3 and 4..7, pixels 0, 3, 6, 1 and 4, 7, 2, 5.
inline void PixelHalves(V pixels, V& low, V& high) {
    low = _mm_unpacklo_epi16(pixels, _mm_setzero_si128());
    high = _mm_unpackhi_epi16(pixels, _mm_setzero_si128());
}
// Those values (as floats) repeated for each of the pixel's three values, in the six registers of
// WidenLow and WidenHigh of a group's three registers in memory order: pixels 0, 0, 0, 1 | 1, 1,
// 2, 2 | 2, 3, 3, 3 | 4, 4, 4, 5 | 5, 5, 6, 6 | 6, 7, 7, 7.
inline void SpreadPixels(F low, F high, F (&lanes)[6]) {
    lanes[0] = _mm_shuffle_ps(low, low, _MM_SHUFFLE(3, 0, 0, 0));
    lanes[1] = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 2, 3, 3));
    const F p2p3 = _mm_shuffle_ps(high, low, _MM_SHUFFLE(1, 1, 2, 2));
    lanes[2] = _mm_shuffle_ps(p2p3, p2p3, _MM_SHUFFLE(2, 2, 2, 0));
    lanes[3] = _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 0, 0, 0));
    lanes[4] = _mm_shuffle_ps(high, low, _MM_SHUFFLE(2, 2, 3, 3));
    const F p6p7 = _mm_shuffle_ps(low, high, _MM_SHUFFLE(1, 1, 2, 2));
    lanes[5] = _mm_shuffle_ps(p6p7, p6p7, _MM_SHUFFLE(2, 2, 2, 0));
}

// Bits of the 16-bit lanes that are all ones, lane j of each 16 bytes at bit j (of 8).
inline uint32_t LaneGroupBits(V lanes, uint32_t (*per_half)(uint32_t)) {
    return per_half(MoveMask(_mm_packs_epi16(lanes, lanes)) & 0xFFu);
}
// Bits of the group's kPix cells that hold `code`.
inline uint32_t CellBits(const uint8_t* cells, uint8_t code) {
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cells));
    return MoveMask(_mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(code)))) & 0xFFu;
}
