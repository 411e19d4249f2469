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
    const CellOps::R hit = CellOps::Splat(MarkHit);
    uint64_t bits = 0;
    for (int k = 0; k < 64; k += CellOps::kWidth)
        bits |= uint64_t{CellOps::Mask(CellOps::Equal(CellOps::Load(p + k), hit))} << k;
    return count < 64 ? bits & ((uint64_t{1} << count) - 1) : bits;
}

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
    constexpr int kWidth = CellOps::kWidth;
    const CellOps::R fill = CellOps::Splat(code);
    // Registers of kWidth cells over the 73 bits: those of `low`, then `high` in one more.
    for (int k = 0; k <= 64 / kWidth; ++k) {
        const uint32_t b =
            k < 64 / kWidth ? static_cast<uint32_t>(cover.low >> (kWidth * k)) & CellOps::kAll : cover.high;
        uint8_t* at = first + kWidth * k;
        if (b == CellOps::kAll) CellOps::Store(at, fill);
        else if (b) CellOps::Store(at, CellOps::Select(CellOps::FromBits(b), CellOps::Load(at), fill));
    }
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
