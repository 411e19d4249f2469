/*
 * Writes changed pixels of an RGB picture into a frame in the frame's own pixel format, leaving
 * the samples of unchanged areas as they are. Both writers walk the picture by chroma block within
 * the changed rows and columns: marked pixels get new luma or RGB samples, and a block with at
 * least one marked pixel gets chroma from the average of all its pixels. WriteChangedSamples
 * handles the layouts that SamplesWritable accepts, while WriteChangedSamplesYuv8 is a quicker
 * path for those that pass IsPlanarYuv8. Neither checks the format itself, so the caller has to
 * ask first.
 */
#include "cli/media/changed_samples.h"

#include <algorithm>

#include "cli/media/changed_samples_rows.h"

namespace {

// The matrix of an output colour space, as libswscale knows it: Kr and Kb from its inverse table
// (whose first two entries are 2(1 - Kr) and 2(1 - Kb) scaled by 255/224 in 16.16 fixed point).
struct YuvMatrix {
    float kr, kg, kb;
    bool full_range;
};

// Undoes the table's scaling. For a first entry of 104597, 104597 / 65536 * 224 / 255 is about
// 1.402, so kr is 1 - 0.701 = 0.299. Green takes the rest, so the three weights add up to 1 and a
// grey pixel has its own value as luma.
YuvMatrix MatrixOf(const ColourTags& tags) {
    const int* t = sws_getCoefficients(tags.space);
    const float crv = static_cast<float>(t[0]) / 65536.0f * 224.0f / 255.0f;
    const float cbu = static_cast<float>(t[1]) / 65536.0f * 224.0f / 255.0f;
    const float kr = 1.0f - crv / 2.0f, kb = 1.0f - cbu / 2.0f;
    return YuvMatrix{kr, 1.0f - kr - kb, kb, tags.range == AVCOL_RANGE_JPEG};
}

// Luma and chroma of an 8-bit RGB colour as 8-bit values before rounding; a deeper output scales
// them up (limited range by 2^(depth - 8), full range to its own maximum).
struct YuvFormula {
    // In limited range black is 16 and white 16 + 219 = 235, and chroma reaches 112 either side of
    // its middle; in full range luma spans 0 to 255 and chroma 127.5 either side. Dividing by 2(1
    // - kb) or 2(1 - kr) makes the largest possible difference from luma land on those limits.
    explicit YuvFormula(const ColourTags& tags) : m(MatrixOf(tags)) {
        const float c_scale = m.full_range ? 1.0f : 224.0f / 255.0f;
        y_scale = m.full_range ? 1.0f : 219.0f / 255.0f;
        y_offset = m.full_range ? 0.0f : 16.0f;
        cb_factor = c_scale / (2.0f * (1.0f - m.kb));
        cr_factor = c_scale / (2.0f * (1.0f - m.kr));
    }
    // The chroma offsets take the result of this function, not of Y, which has range scaling
    // already applied.
    float Luma(float r, float g, float b) const { return m.kr * r + m.kg * g + m.kb * b; }
    float Y(float luma) const { return y_offset + y_scale * luma; }
    float CbOffset(float b, float luma) const { return cb_factor * (b - luma); }
    float CrOffset(float r, float luma) const { return cr_factor * (r - luma); }

    YuvMatrix m;
    float y_scale, y_offset, cb_factor, cr_factor;
};

// Clamps before converting, because casting a negative or too large float to unsigned is
// undefined. Halves round up: 234.5 becomes 235.
unsigned RoundTo(float v, unsigned max) {
    return v <= 0.0f ? 0u : v >= static_cast<float>(max) ? max : static_cast<unsigned>(v + 0.5f);
}

uint8_t Round8(float v) { return static_cast<uint8_t>(RoundTo(v, 255)); }

// Where one component's samples live in a frame.
struct SampleSlot {
    uint8_t* base;
    ptrdiff_t linesize;
    // step and offset count bytes, from pixel to pixel and within one pixel; shift counts bits
    // within the sample's word.
    int step, offset, shift;
    bool wide, big_endian;

    // Overwrites the whole byte or word, so padding bits become zero and nothing else may be
    // stored there. A 10-bit 940 with a shift of 6 becomes 60160, written as bytes 0 and 235 in
    // little-endian order. Bytes are placed one by one, so the host's own byte order does not
    // matter.
    void Put(int x, int y, unsigned v) const {
        uint8_t* p = base + static_cast<ptrdiff_t>(y) * linesize + static_cast<ptrdiff_t>(x) * step + offset;
        v <<= shift;
        if (!wide) {
            *p = static_cast<uint8_t>(v);
        } else if (big_endian) {
            p[0] = static_cast<uint8_t>(v >> 8);
            p[1] = static_cast<uint8_t>(v);
        } else {
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
        }
    }
};

bool Wide(const AVComponentDescriptor& c) { return c.depth > 8; }

SampleSlot SlotOf(AVFrame* f, const AVPixFmtDescriptor* d, int component) {
    const AVComponentDescriptor& c = d->comp[component];
    return SampleSlot{f->data[c.plane],
                      f->linesize[c.plane],
                      c.step,
                      c.offset,
                      c.shift,
                      Wide(c),
                      (d->flags & AV_PIX_FMT_FLAG_BE) != 0};
}

// The columns of chroma block row cy (pixel rows y0 to y1 - 1) that may hold a changed pixel.
void ChangedColumns(const ChangedPixels& changes, int y0, int y1, int* x_first, int* x_end) {
    *x_first = changes.width;
    *x_end = 0;
    // Rows without changes have an empty span and are passed over. If all are empty, the result
    // stays at first = width and end = 0, and the callers' column loops do not run.
    for (int y = y0; y < y1; ++y) {
        const ColumnSpan s = changes.spans[y];
        if (s.first < s.end) {
            *x_first = std::min(*x_first, static_cast<int>(s.first));
            *x_end = std::max(*x_end, static_cast<int>(s.end));
        }
    }
}

}  // namespace

// Accepts only layouts in which SampleSlot::Put can store each component without touching another
// one.
bool SamplesWritable(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL |
                           AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER)))
        return false;
    // The writer treats a two-component format as one colour sample plus alpha and writes only the
    // first, so the second must be alpha.
    if (d->nb_components == 2 && !(d->flags & AV_PIX_FMT_FLAG_ALPHA)) return false;
    for (int i = 0; i < d->nb_components; ++i) {
        const AVComponentDescriptor& c = d->comp[i];
        // An 8-bit sample has to fill its byte, and a deeper one has to fit a 16-bit word with its
        // shift: 10 bits shifted by 6 just fit. Less than 8 bits would also make the writer's 1 <<
        // (depth - 8) a negative shift.
        if (c.depth > 16 || c.depth < 8 || (c.depth == 8 && c.shift != 0) || c.depth + c.shift > 16) return false;
        // Each sample a byte or a word of its own: no two components share a byte.
        const int bytes = Wide(c) ? 2 : 1;
        for (int j = 0; j < i; ++j) {
            const AVComponentDescriptor& o = d->comp[j];
            const int other_bytes = Wide(o) ? 2 : 1;
            // Two byte ranges overlap when each starts before the other ends. Single bytes at
            // offsets 0 and 1, as in interleaved chroma, pass; two-byte samples at those offsets
            // do not.
            if (o.plane == c.plane && o.offset < c.offset + bytes && c.offset < o.offset + other_bytes) return false;
        }
    }
    return true;
}

// Three components on planes 0, 1 and 2 rule out grey, alpha and interleaved chroma, so the fast
// writer can index each plane directly by column.
bool IsPlanarYuv8(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) &&
           (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->nb_components == 3 && d->comp[0].depth == 8 &&
           d->comp[0].plane == 0 && d->comp[1].plane == 1 && d->comp[2].plane == 2;
}

void WriteChangedSamples(AVFrame* out, const uint8_t* rgb, int rgb_stride, const ChangedPixels& changes,
                         const ColourTags& tags) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(out->format));
    const bool is_rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const bool has_chroma = !is_rgb && d->nb_components >= 3;
    // Without chroma both shifts are 0, so a block is a single pixel and the same loops serve RGB
    // and grey. An alpha component is never written.
    const int sx = has_chroma ? d->log2_chroma_w : 0, sy = has_chroma ? d->log2_chroma_h : 0;
    const int width = changes.width, height = changes.height;
    const int colour_components = is_rgb ? 3 : 1;
    SampleSlot pixel_slots[3];
    for (int i = 0; i < colour_components; ++i) pixel_slots[i] = SlotOf(out, d, i);
    const SampleSlot cb = has_chroma ? SlotOf(out, d, 1) : SampleSlot{};
    const SampleSlot cr = has_chroma ? SlotOf(out, d, 2) : SampleSlot{};
    const int depth = d->comp[0].depth;
    const unsigned max = (1u << depth) - 1;
    const YuvFormula f(tags);
    // Limited range scales by a power of two; full range stretches 0-255 onto 0-max.
    const float depth_scale = f.m.full_range ? static_cast<float>(max) / 255.0f : static_cast<float>(1 << (depth - 8));
    const float chroma_mid = static_cast<float>(1u << (depth - 1));

    const int cy_first = changes.first_row >> sy;
    // Rounds up so that a partly covered block row is included: end_row 5 with two-row blocks
    // gives 3. The width is treated alike, and the last block of an odd width is one pixel wide.
    const int cy_end = (changes.end_row + (1 << sy) - 1) >> sy;
    const int cw = (width + (1 << sx) - 1) >> sx;
    for (int cy = cy_first; cy < cy_end; ++cy) {
        const int y0 = cy << sy, y1 = std::min(height, (cy + 1) << sy);
        int x_first, x_end;
        ChangedColumns(changes, y0, y1, &x_first, &x_end);
        const int cx_end = std::min(cw, (x_end + (1 << sx) - 1) >> sx);
        for (int cx = x_first >> sx; cx < cx_end; ++cx) {
            const int x0 = cx << sx, x1 = std::min(width, (cx + 1) << sx);
            // The sums take in unmarked pixels too, because the block's one chroma sample stands
            // for all of them.
            int any = 0, sum_r = 0, sum_g = 0, sum_b = 0, n = 0;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* marks = changes.map + static_cast<size_t>(y) * width;
                const uint8_t* row = rgb + static_cast<ptrdiff_t>(y) * rgb_stride;
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* p = row + x * 3;
                    sum_r += p[0];
                    sum_g += p[1];
                    sum_b += p[2];
                    ++n;
                    if (!marks[x]) continue;
                    any = 1;
                    if (is_rgb) {
                        // Integer scaling with rounding: at 10 bits, 128 gives (128 * 1023 + 127)
                        // / 255 = 514, and at 8 bits every value maps to itself. The slots are in
                        // R, G, B order, like the source bytes.
                        for (int i = 0; i < 3; ++i) pixel_slots[i].Put(x, y, (p[i] * max + 127) / 255);
                    } else {
                        const float luma = f.Luma(p[0], p[1], p[2]);
                        // Rounded only after scaling to the output depth, which keeps the extra
                        // precision. Limited-range white at 10 bits is 235 * 4 = 940.
                        pixel_slots[0].Put(x, y, RoundTo(f.Y(luma) * depth_scale, max));
                    }
                }
            }
            // A block without marks keeps its chroma, even when it lies between changed columns.
            if (!any || !has_chroma) continue;
            const float count = static_cast<float>(n);
            const float r = static_cast<float>(sum_r) / count, g = static_cast<float>(sum_g) / count,
                        b = static_cast<float>(sum_b) / count;
            const float luma = f.Luma(r, g, b);
            // The middle is 512 at 10 bits in both ranges. Limited range gets there as 128 * 4,
            // but the full-range factor 1023 / 255 would move 128 to about 513.5, so there only
            // the offset is scaled.
            if (f.m.full_range) {
                cb.Put(cx, cy, RoundTo(chroma_mid + f.CbOffset(b, luma) * depth_scale, max));
                cr.Put(cx, cy, RoundTo(chroma_mid + f.CrOffset(r, luma) * depth_scale, max));
            } else {
                cb.Put(cx, cy, RoundTo((128.0f + f.CbOffset(b, luma)) * depth_scale, max));
                cr.Put(cx, cy, RoundTo((128.0f + f.CrOffset(r, luma)) * depth_scale, max));
            }
        }
    }
}

// Null means that there is no kernel for this build or processor, and the caller's scalar loop
// does all the work.
ChangedBlocks420 SelectChangedBlocks420(uint32_t cpu_features) {
#if defined(ORVANE_CLI_HAVE_AVX2)
    if (cpu_features & CpuAvx2) return avx2::ChangedBlocks420;
#else
    (void)cpu_features;
#endif
    return nullptr;
}

// Has the same block rule as WriteChangedSamples, but for one-byte samples in three separate
// planes, so no depth scaling or slots are needed.
void WriteChangedSamplesYuv8(AVFrame* out, const uint8_t* rgb, int rgb_stride, const ChangedPixels& changes,
                             const ColourTags& tags, uint32_t cpu_features) {
    const YuvFormula f(tags);
    // The kernel gets the factors the scalar loop uses, so both work from the same matrix and
    // range.
    const YuvFactors factors{f.m.kr, f.m.kg, f.m.kb, f.y_offset, f.y_scale, f.cb_factor, f.cr_factor};
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(out->format));
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    const int width = changes.width, height = changes.height;
    const int cy_first = changes.first_row >> sy;
    const int cy_end = (changes.end_row + (1 << sy) - 1) >> sy;
    const int cw = (width + (1 << sx) - 1) >> sx;
    // Whole 2x2 blocks of 4:2:0 rows go to the kernel when there is one; the loop below does
    // what it leaves.
    const ChangedBlocks420 blocks420 = sx == 1 && sy == 1 ? SelectChangedBlocks420(cpu_features) : nullptr;
    // Painted areas are mostly of one colour: the last pixel's luma and the last block's chroma
    // are kept for the next pixel or block with the same colour or sums. (A block holds at most
    // 16 pixels, so each sum fits in 16 bits.)
    uint32_t last_colour = ~0u;
    // The starting key has all 32 bits set and a real colour only uses 24, so this 0 is replaced
    // before its first use. The sums work the same way: all ones would mean a count of 65535, far
    // above 16.
    uint8_t last_luma = 0;
    uint64_t last_sums = ~uint64_t{0};
    uint8_t last_cb = 0, last_cr = 0;
    for (int cy = cy_first; cy < cy_end; ++cy) {
        const int y0 = cy << sy, y1 = std::min(height, (cy + 1) << sy);
        int x_first, x_end;
        ChangedColumns(changes, y0, y1, &x_first, &x_end);
        const int cx_end = std::min(cw, (x_end + (1 << sx) - 1) >> sx);
        // A chroma block is at most four rows high.
        const int rows = y1 - y0;
        const uint8_t* changed_rows[4];
        const uint8_t* rgb_rows[4];
        uint8_t* luma_rows[4];
        for (int k = 0; k < rows; ++k) {
            changed_rows[k] = changes.map + static_cast<size_t>(y0 + k) * width;
            rgb_rows[k] = rgb + static_cast<ptrdiff_t>(y0 + k) * rgb_stride;
            luma_rows[k] = out->data[0] + static_cast<ptrdiff_t>(y0 + k) * out->linesize[0];
        }
        uint8_t* cb_row = out->data[1] + static_cast<ptrdiff_t>(cy) * out->linesize[1];
        uint8_t* cr_row = out->data[2] + static_cast<ptrdiff_t>(cy) * out->linesize[2];
        int cx = x_first >> sx;
        // The kernel needs two full rows, so the single last row of an odd height is left to the
        // loop.
        if (blocks420 && rows == 2 && cx < cx_end) {
            const BlockRowPair pair{{changed_rows[0], changed_rows[1]},
                                    {rgb_rows[0], rgb_rows[1]},
                                    {luma_rows[0], luma_rows[1]},
                                    cb_row,
                                    cr_row};
            // Limited to blocks two pixels wide: at width 5 it may do columns 0 and 1, and column
            // 2 is left over. It returns the first column it has not done, where the loop carries
            // on.
            cx = blocks420(factors, pair, cx, std::min(cx_end, width >> 1), width);
        }
        for (; cx < cx_end; ++cx) {
            const int x0 = cx << sx, x1 = std::min(width, (cx + 1) << sx);
            int any = 0;
            // Checks the marks before any arithmetic, so untouched blocks inside the span cost
            // little.
            for (int k = 0; k < rows; ++k)
                for (int x = x0; x < x1; ++x) any |= changed_rows[k][x];
            if (!any) continue;
            int sum_r = 0, sum_g = 0, sum_b = 0, n = 0;
            for (int k = 0; k < rows; ++k) {
                const uint8_t* p = rgb_rows[k] + x0 * 3;
                for (int x = x0; x < x1; ++x, p += 3) {
                    if (changed_rows[k][x]) {
                        const uint32_t colour = p[0] | p[1] << 8 | p[2] << 16;
                        if (colour != last_colour) {
                            last_colour = colour;
                            last_luma = Round8(f.Y(f.Luma(p[0], p[1], p[2])));
                        }
                        luma_rows[k][x] = last_luma;
                    }
                    sum_r += p[0];
                    sum_g += p[1];
                    sum_b += p[2];
                    ++n;
                }
            }
            // The count is part of the key because edge blocks have fewer pixels: a sum of 400
            // averages 100 over four pixels but 200 over two.
            const uint64_t sums = static_cast<uint64_t>(sum_r) | static_cast<uint64_t>(sum_g) << 16 |
                                  static_cast<uint64_t>(sum_b) << 32 | static_cast<uint64_t>(n) << 48;
            if (sums != last_sums) {
                last_sums = sums;
                // The sums are small integers, which floats hold exactly.
                const float count = static_cast<float>(n);
                const float r = static_cast<float>(sum_r) / count, g = static_cast<float>(sum_g) / count,
                            b = static_cast<float>(sum_b) / count;
                const float luma = f.Luma(r, g, b);
                last_cb = Round8(128.0f + f.CbOffset(b, luma));
                last_cr = Round8(128.0f + f.CrOffset(r, luma));
            }
            // Stored even when the sums matched the last block's, since this block's own samples
            // still hold the old colour.
            cb_row[cx] = last_cb;
            cr_row[cx] = last_cr;
        }
    }
}
