// The painting of the fast kernels: PaintFrame's fills and copies; the blur is in blur_x86.inl.
// Included inside the kernel set's namespace, after the vec_*.h header and cell_bytes_x86.inl, and
// compiled once per instruction set. Every kernel gives exactly the result of its plain version in
// the pass files; where an input lies outside what it handles, it hands the row to the plain one.

// ---- PaintFrame ---------------------------------------------------------------------------------

inline bool IsPaintCode(uint8_t code) { return code == MarkBlur || code == MarkFill1 || code == MarkFill2; }
inline uint32_t PaintBits16(const uint8_t* cells) {
    // MarkBlur, MarkFill1 and MarkFill2 are the three codes from 0x68 on.
    const __m128i offset = _mm_sub_epi8(Load16(cells), Splat8(MarkBlur));
    return Bits16(_mm_cmpeq_epi8(_mm_subs_epu8(offset, Splat8(2)), _mm_setzero_si128()));
}

inline void FillPixels(PixelYC* out, int32_t count, PixelYC colour) {
    PixelYC pattern[8];
    for (PixelYC& p : pattern) p = colour;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pattern);
    const __m128i a = Load16(bytes), b = Load16(bytes + 16), c = Load16(bytes + 32);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint8_t* o = reinterpret_cast<uint8_t*>(out + i);
        Store16(o, a);
        Store16(o + 16, b);
        Store16(o + 32, c);
    }
    for (; i < count; ++i) out[i] = colour;
}

// Copies `count` pixels with streaming stores from the first 16-byte boundary of `out` on, 64
// bytes at a time; the bytes before and after go as usual.
inline void StreamPixels(PixelYC* out, const PixelYC* in, int32_t count) {
    uint8_t* o = reinterpret_cast<uint8_t*>(out);
    const uint8_t* i = reinterpret_cast<const uint8_t*>(in);
    const size_t bytes = static_cast<size_t>(count) * sizeof(PixelYC);
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(o) & 15)) & 15;
    if (bytes < head + 64) {
        std::memcpy(o, i, bytes);
        return;
    }
    std::memcpy(o, i, head);
    size_t k = head;
    for (; k + 64 <= bytes; k += 64)
        for (size_t part = 0; part < 64; part += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(o + k + part), Load16(i + k + part));
    std::memcpy(o + k, i + k, bytes - k);
}

// Runs of copied pixels are copied whole, runs of a fill code filled whole; blur runs are skipped.
// With kStream, copied runs of at least kStreamPixels go out with streaming stores.
template <bool kStream>
void PaintRowWith(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1, PixelYC colour2) {
    constexpr int32_t kStreamPixels = 64;
    int32_t x = 0;
    while (x < n) {
        int32_t end = x;
        for (;;) {
            if (end + 16 <= n) {
                const uint32_t bits = PaintBits16(cells + end);
                if (!bits) {
                    end += 16;
                    continue;
                }
                end += __builtin_ctz(bits);
                break;
            }
            while (end < n && !IsPaintCode(cells[end])) ++end;
            break;
        }
        if (kStream && end - x >= kStreamPixels) StreamPixels(out + x, in + x, end - x);
        else if (end > x) std::memcpy(out + x, in + x, static_cast<size_t>(end - x) * sizeof(PixelYC));
        if (end >= n) break;
        const uint8_t code = cells[end];
        int32_t run_end = end + 1;
        for (;;) {
            if (run_end + 16 <= n) {
                const uint32_t same = Bits16(_mm_cmpeq_epi8(Load16(cells + run_end), Splat8(code)));
                if (same == 0xFFFF) {
                    run_end += 16;
                    continue;
                }
                run_end += __builtin_ctz(~same);
                break;
            }
            while (run_end < n && cells[run_end] == code) ++run_end;
            break;
        }
        if (code != MarkBlur) FillPixels(out + end, run_end - end, code == MarkFill1 ? colour1 : colour2);
        x = run_end;
    }
}

void PaintRow(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1, PixelYC colour2) {
    PaintRowWith<false>(cells, in, out, n, colour1, colour2);
}

void PaintRowStreaming(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1,
                       PixelYC colour2) {
    PaintRowWith<true>(cells, in, out, n, colour1, colour2);
}
