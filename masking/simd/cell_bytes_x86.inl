// The work maps' cells 16 at a time, and the row scan's marking of candidates and its notes,
// shared by the kernel sets of every instruction set: they need no more than SSE2. Included inside
// the kernel set's namespace, before the vec_*.h header.

// The narrowest buffer the fast kernels take: marking writes 16 cells at a time into the rows above
// and below, which must not overlap the row itself.
constexpr ptrdiff_t kMinStride = 64;

struct ByteMasks {
    uint64_t of[256];  // bit i of the index set -> byte i 0xFF
};
constexpr ByteMasks MakeByteMasks() {
    ByteMasks t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i)) t.of[b] |= uint64_t{0xFF} << (8 * i);
    return t;
}
constexpr ByteMasks kByteMasks = MakeByteMasks();

// 16 mask bytes from 16 bits.
inline __m128i Bytes16(uint32_t bits) {
    return _mm_set_epi64x(static_cast<long long>(kByteMasks.of[(bits >> 8) & 0xFF]),
                          static_cast<long long>(kByteMasks.of[bits & 0xFF]));
}
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Splat8(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
inline uint32_t Bits16(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
// Sets to `code` the bytes of p that `mask` selects; the others are written back unchanged.
inline void Blend16(uint8_t* p, __m128i mask, __m128i code) {
    const __m128i old = Load16(p);
    Store16(p, _mm_or_si128(_mm_andnot_si128(mask, old), _mm_and_si128(mask, code)));
}

// The cells 16 at a time as the kernels on the work maps take a register of them: the vec_*.h
// header names the widest such register its instruction set has as CellOps (this one, or Cells32).
struct Cells16 {
    using R = __m128i;
    static constexpr int kWidth = 16;
    static constexpr uint32_t kAll = 0xFFFF;  // Mask of a register of all ones
    static R Load(const uint8_t* p) { return Load16(p); }
    static void Store(uint8_t* p, R v) { Store16(p, v); }
    static R Splat(uint8_t v) { return Splat8(v); }
    static R Equal(R a, R b) { return _mm_cmpeq_epi8(a, b); }
    static R Or(R a, R b) { return _mm_or_si128(a, b); }
    static R And(R a, R b) { return _mm_and_si128(a, b); }
    static uint32_t Mask(R v) { return Bits16(v); }
    // `a` where `mask` is 0, `b` where it is all ones.
    static R Select(R mask, R a, R b) { return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b)); }
    static R FromBits(uint32_t bits) { return Bytes16(bits); }
};

// The confirm colours of 16 pixels, two bytes of notes.
inline void StoreNotes16(uint8_t* notes, uint32_t bits) {
    notes[0] = static_cast<uint8_t>(bits & 0xFF);
    notes[1] = static_cast<uint8_t>(bits >> 8);
}

// ---- marking the neighbours of key pixels ------------------------------------------------------

// Marks the neighbours of the matched pixels of one chunk. match[-2..count+17] is readable, zero
// outside 0..count-1. A cell is set where any neighbour matched, so chunks may be marked one after
// the other in any order.
inline void MarkNeighbours(const uint8_t* match, int32_t count, uint8_t* cells, ptrdiff_t stride) {
    const __m128i candidate = Splat8(MarkCandidate);
    for (int32_t i = -1; i <= count; i += 16) {
        const __m128i left = Load16(match + i - 1), centre = Load16(match + i), right = Load16(match + i + 1);
        const __m128i sides = _mm_or_si128(left, right);
        const __m128i around = _mm_or_si128(sides, centre);
        const uint32_t around_bits = Bits16(around);
        if (!around_bits) continue;
        if (around_bits == 0xFFFF) {
            // A run of matches: the rows above and below are candidates throughout.
            Store16(cells + i - stride, candidate);
            if (Bits16(sides) == 0xFFFF) Store16(cells + i, candidate);
            else Blend16(cells + i, sides, candidate);
            Store16(cells + i + stride, candidate);
            continue;
        }
        Blend16(cells + i - stride, around, candidate);
        Blend16(cells + i, sides, candidate);
        Blend16(cells + i + stride, around, candidate);
    }
}

// The scan of a row, 512 pixels at a time: `triggers16(x)` gives the trigger bits of pixels
// x..x + 15, and `rest(x, count)` scans the last few pixels of a chunk as the plain kernel does,
// marking their neighbours itself. Returns whether any pixel was a trigger.
template <class Triggers16, class Rest>
inline bool ScanInChunks(int32_t n, uint8_t* cells, ptrdiff_t stride, Triggers16 triggers16, Rest rest) {
    constexpr int32_t kChunk = 512, kPad = 32;
    alignas(16) uint8_t match[kPad + kChunk + kPad];
    std::memset(match, 0, sizeof match);
    bool matched = false;
    for (int32_t x0 = 0; x0 < n; x0 += kChunk) {
        const int32_t count = n - x0 < kChunk ? n - x0 : kChunk;
        uint8_t* m = match + kPad;
        bool any = false;
        int32_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const uint32_t bits = triggers16(x0 + i);
            Store16(m + i, Bytes16(bits));
            any |= bits != 0;
        }
        if (i < count && rest(x0 + i, count - i)) matched = true;
        std::memset(m + i, 0, kPad);
        if (!any) continue;
        matched = true;
        MarkNeighbours(m, i, cells + x0, stride);
    }
    return matched;
}
