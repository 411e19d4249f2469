/*
 * Turns a decoded frame's planes into the one coding and layout the detector works on:
 * limited-range BT.601, one chroma pair per 2x2 block and luma padded to even sizes.
 * CanonicalMapFor folds "input to RGB" and "RGB to canonical" into a single Q14 integer matrix.
 * MakeCanonicalPlanes then goes down the block rows: ChromaRow420 supplies the chroma, the chroma
 * kernel maps it and leaves each block's luma correction in a shared buffer, and the luma kernel
 * reads that buffer for the block's two pixel rows, so chroma must come first.
 */
#include "names/name_planes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
using Matrix = std::array<std::array<double, 3>, 3>;

// Element by element in the order training/name_net_int.py computes them, so that both round
// the same doubles.
Matrix ToRgb(const YcbcrCoding& c) {
    const double kr = c.kr, kb = c.kb, kg = 1.0 - kr - kb;
    const double ys = c.full_range ? 1.0 / 255.0 : 1.0 / 219.0;
    const double cs = c.full_range ? 1.0 / 255.0 : 1.0 / 224.0;
    const Matrix base = {{
        {1.0, 0.0, 2.0 * (1.0 - kr)},
        {1.0, -kb * 2.0 * (1.0 - kb) / kg, -kr * 2.0 * (1.0 - kr) / kg},
        {1.0, 2.0 * (1.0 - kb), 0.0},
    }};
    // Scales by column, because the code values are the input of this matrix: luma steps and
    // chroma steps are normalised before they mix.
    const double scale[3] = {ys, cs, cs};
    Matrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = base[i][j] * scale[j];
    return m;
}

Matrix FromRgb(const YcbcrCoding& c) {
    const double kr = c.kr, kb = c.kb, kg = 1.0 - kr - kb;
    const double ys = c.full_range ? 255.0 : 219.0;
    const double cs = c.full_range ? 255.0 : 224.0;
    const Matrix base = {{
        {kr, kg, kb},
        {-kr / (2.0 * (1.0 - kb)), -kg / (2.0 * (1.0 - kb)), 0.5},
        {0.5, -kg / (2.0 * (1.0 - kr)), -kb / (2.0 * (1.0 - kr))},
    }};
    // Scales by row here, the mirror of ToRgb: the code values are the output.
    const double scale[3] = {ys, cs, cs};
    Matrix m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = scale[i] * base[i][j];
    return m;
}

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Chroma of the block row `by` in the input's own coding, samples bx = 0..blocks_w-1: the row of
// a 4:2:0 plane itself, or the means of 4:2:2 and 4:4:4 samples in `scratch`.
const uint8_t* ChromaRow420(const uint8_t* plane, ptrdiff_t stride, int32_t plane_w, int32_t plane_h, int32_t shift_x,
                            int32_t shift_y, int32_t by, int32_t blocks_w, uint8_t* scratch) {
    // Points straight into the plane without copying, so the result lives only as long as the
    // input and scratch stays untouched.
    if (shift_x && shift_y) return plane + std::min(by, plane_h - 1) * stride;  // plane_w == blocks_w
    const auto at = [&](int32_t x, int32_t y) -> int32_t {
        // Only the upper ends need clamping, as no caller passes a negative coordinate. At width 5
        // in 4:4:4, block 2 asks for columns 4 and 5 and gets column 4 twice.
        return plane[std::min(y, plane_h - 1) * stride + std::min(x, plane_w - 1)];
    };
    for (int32_t bx = 0; bx < blocks_w; ++bx) {
        int32_t mean;
        if (shift_x) {
            // Full-height chroma: the two rows are averaged, halves rounded up, so 10 and 11 give
            // 11.
            mean = (at(bx, 2 * by) + at(bx, 2 * by + 1) + 1) >> 1;
        } else if (shift_y) {
            mean = (at(2 * bx, by) + at(2 * bx + 1, by) + 1) >> 1;
        } else {
            mean = (at(2 * bx, 2 * by) + at(2 * bx + 1, 2 * by) + at(2 * bx, 2 * by + 1) + at(2 * bx + 1, 2 * by + 1) +
                    2) >>
                   2;
        }
        scratch[bx] = static_cast<uint8_t>(mean);
    }
    return scratch;
}
}  // namespace

YcbcrCoding YcbcrCodingOf(int colour_space, bool full_range) {
    // The numbers of AVColorSpace: 1 BT.709, 4 FCC, 7 SMPTE 240M, 9 and 10 BT.2020; 0 (reserved)
    // is read as BT.709, as libswscale reads it when the command turns the frame to RGB, so that
    // the detector and the filter see one picture.
    switch (colour_space) {
        case 0:
        case 1: return YcbcrCoding{0.2126, 0.0722, full_range};
        case 4: return YcbcrCoding{0.30, 0.11, full_range};
        case 7: return YcbcrCoding{0.212, 0.087, full_range};
        case 9:
        case 10: return YcbcrCoding{0.2627, 0.0593, full_range};
        // Every other number, unspecified included, falls back to the BT.601 luma weights.
        default: return YcbcrCoding{0.299, 0.114, full_range};
    }
}

CanonicalMap CanonicalMapFor(const YcbcrCoding& coding) {
    // The product is taken without clamping RGB in between, so colours outside the RGB cube stay
    // linear and only the final samples are clamped.
    const Matrix f = FromRgb(kBt601Limited), t = ToRgb(coding);
    CanonicalMap map{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = f[i][0] * t[0][j];
            s += f[i][1] * t[1][j];
            s += f[i][2] * t[2][j];
            // Q14: 1.0 becomes 16384. Full-range luma gives 219 / 255, stored as 14071; white 255
            // then maps to 16 + ((14071 * 255 + 8192) >> 14) = 235.
            map.q14[i][j] = static_cast<int32_t>(std::llround(s * 16384.0));
        }
    }
    // Grey carries no chroma: the chroma rows of f sum to zero and the luma column of t is one
    // value repeated.
    map.q14[1][0] = map.q14[2][0] = 0;  // exactly 0 but for the doubles' rounding
    map.luma_offset = coding.full_range ? 0 : 16;
    map.identity = coding.kr == kBt601Limited.kr && coding.kb == kBt601Limited.kb && !coding.full_range;
    return map;
}

void MapChromaRowPlain(const CanonicalMap& map, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* out_cb,
                       uint8_t* out_cr, int32_t* luma_chroma) {
    const auto& q = map.q14;
    for (int32_t bx = 0; bx < n; ++bx) {
        const int32_t du = cb[bx] - 128, dv = cr[bx] - 128;
        // Adding 8192, half of 16384, before the shift rounds to nearest; the shift floors
        // negatives, so -1.5 becomes -1.
        out_cb[bx] = Clamp255(128 + ((q[1][1] * du + q[1][2] * dv + 8192) >> 14));
        out_cr[bx] = Clamp255(128 + ((q[2][1] * du + q[2][2] * dv + 8192) >> 14));
        // Written once per pixel column so that the luma row can index it by x. It already holds
        // the rounding half, which MapLumaRowPlain therefore must not add again.
        luma_chroma[2 * bx] = luma_chroma[2 * bx + 1] = q[0][1] * du + q[0][2] * dv + 8192;
    }
}

void MapLumaRowPlain(const CanonicalMap& map, const uint8_t* y, int32_t n, const int32_t* luma_chroma, uint8_t* out) {
    for (int32_t x = 0; x < n; ++x)
        out[x] = Clamp255(16 + ((map.q14[0][0] * (y[x] - map.luma_offset) + luma_chroma[x]) >> 14));
}

bool MakeCanonicalPlanes(const NamePlanes& in, CanonicalPlanes& out) {
    return MakeCanonicalPlanes(in, out, BestNameKernels());
}

bool MakeCanonicalPlanes(const NamePlanes& in, CanonicalPlanes& out, const NameKernels& kernels) {
    // Cleared before the checks, so a rejected input leaves empty planes and not the previous
    // frame's.
    out = CanonicalPlanes{};
    if (in.width <= 0 || in.height <= 0 || in.chroma_shift_x < 0 || in.chroma_shift_x > 1 || in.chroma_shift_y < 0 ||
        in.chroma_shift_y > 1)
        return false;
    // Sizes round up: width 5 makes 3 blocks, with 3 chroma columns when subsampled and 5 when
    // not.
    const int32_t bw = (in.width + 1) / 2, bh = (in.height + 1) / 2;
    const int32_t cw = (in.width + (1 << in.chroma_shift_x) - 1) >> in.chroma_shift_x;
    const int32_t ch = (in.height + (1 << in.chroma_shift_y) - 1) >> in.chroma_shift_y;
    out.width = in.width;
    out.height = in.height;
    out.blocks_w = bw;
    out.blocks_h = bh;
    out.y.resize(size_t(4) * bw * bh);
    out.u.resize(size_t(bw) * bh);
    out.v.resize(size_t(bw) * bh);

    const CanonicalMap map = CanonicalMapFor(in.coding);
    // The fast kernels multiply int16 pairs: a coding whose coefficients do not fit takes the
    // plain ones (no coding of real video comes near).
    bool fits_int16 = true;
    for (const auto& row : map.q14)
        for (int32_t c : row) fits_int16 = fits_int16 && c >= -32768 && c <= 32767;
    const NameKernels& k = fits_int16 ? kernels : PlainNameKernels();
    // Separate scratch rows, since the cb and cr pointers are both in use when the chroma kernel
    // runs.
    std::vector<uint8_t> cu(bw), cv(bw);
    std::vector<int32_t> luma_chroma(size_t(2) * bw);
    for (int32_t by = 0; by < bh; ++by) {
        const uint8_t* su =
            ChromaRow420(in.u, in.u_stride, cw, ch, in.chroma_shift_x, in.chroma_shift_y, by, bw, cu.data());
        const uint8_t* sv =
            ChromaRow420(in.v, in.v_stride, cw, ch, in.chroma_shift_x, in.chroma_shift_y, by, bw, cv.data());
        uint8_t* ou = out.u.data() + by * ptrdiff_t{bw};
        uint8_t* ov = out.v.data() + by * ptrdiff_t{bw};
        // With the identity map luma_chroma is never filled, which is fine because the luma branch
        // below copies too and does not read it.
        if (map.identity) {
            std::memcpy(ou, su, size_t(bw));
            std::memcpy(ov, sv, size_t(bw));
        } else {
            k.map_chroma_row(map, su, sv, bw, ou, ov, luma_chroma.data());
        }
        for (int32_t r = 0; r < 2; ++r) {
            // An odd height repeats its last row: at height 5, block row 2 reads row 4 twice.
            const uint8_t* src = in.y + std::min(2 * by + r, in.height - 1) * in.y_stride;
            uint8_t* dst = out.y.data() + (2 * by + r) * out.y_stride();
            if (map.identity) {
                std::memcpy(dst, src, size_t(in.width));
            } else {
                k.map_luma_row(map, src, in.width, luma_chroma.data(), dst);
            }
            // An odd width's repeated column: the same sample, in the same block, maps the same.
            if (in.width & 1) dst[in.width] = dst[in.width - 1];
        }
    }
    return true;
}
