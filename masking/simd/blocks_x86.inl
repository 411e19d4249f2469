// The name blocks of the fast kernels: ExpandHits.
// Included inside the kernel set's namespace, after the vec_*.h header and cell_bytes_x86.inl, and
// compiled once per instruction set. Every kernel gives exactly the result of its plain version in
// the pass files; where an input lies outside what it handles, it hands the row to the plain one.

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
