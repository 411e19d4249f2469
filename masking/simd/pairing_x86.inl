// The pairing of the fast kernels: PairPending.
// Included inside the kernel set's namespace, after the vec_*.h header and cell_bytes_x86.inl, and
// compiled once per instruction set. Every kernel gives exactly the result of its plain version in
// the pass files; where an input lies outside what it handles, it hands the row to the plain one.

// ---- PairPending --------------------------------------------------------------------------------

// Right to left, 16 cells at a time (32 where the registers are that wide and the partners that
// far), each group's cells and partners read before it is written: every partner lies at least
// 25 positions before its cell, in a group not yet written. A partner counts when pending or
// already paired.
bool PairRow(uint8_t* cells, int32_t n, ptrdiff_t distance, uint8_t code) {
    if (distance < 16) return PairRowPlain(cells, n, distance, code);
    const __m128i pending = Splat8(MarkPending), fill = Splat8(code);
    bool paired = false;
    int32_t x = n;
#if defined(ORVANE_VEC_256)
    if (distance >= 32) {
        const __m256i pending32 = _mm256_set1_epi8(static_cast<char>(MarkPending));
        const __m256i fill32 = _mm256_set1_epi8(static_cast<char>(code));
        for (; x >= 32; x -= 32) {
            __m256i* p = reinterpret_cast<__m256i*>(cells + x - 31);
            const __m256i c = _mm256_loadu_si256(p);
            const __m256i is_pending = _mm256_cmpeq_epi8(c, pending32);
            if (!_mm256_movemask_epi8(is_pending)) continue;
            const __m256i partners = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cells + x - 31 - distance));
            const __m256i partnered =
                _mm256_or_si256(_mm256_cmpeq_epi8(partners, pending32), _mm256_cmpeq_epi8(partners, fill32));
            const __m256i pairs = _mm256_and_si256(is_pending, partnered);
            if (!_mm256_movemask_epi8(pairs)) continue;
            _mm256_storeu_si256(p, _mm256_blendv_epi8(c, fill32, pairs));
            paired = true;
        }
    }
#endif
    for (; x >= 16; x -= 16) {
        uint8_t* p = cells + x - 15;
        const __m128i c = Load16(p);
        const __m128i is_pending = _mm_cmpeq_epi8(c, pending);
        if (!Bits16(is_pending)) continue;
        const __m128i partners = Load16(p - distance);
        const __m128i partnered = _mm_or_si128(_mm_cmpeq_epi8(partners, pending), _mm_cmpeq_epi8(partners, fill));
        const __m128i pairs = _mm_and_si128(is_pending, partnered);
        if (!Bits16(pairs)) continue;
        Store16(p, _mm_or_si128(_mm_andnot_si128(pairs, c), _mm_and_si128(pairs, fill)));
        paired = true;
    }
    const bool rest = PairRowPlain(cells, x, distance, code);
    return paired || rest;
}
