// The fast VerticalBlur, written once over the vector operations of a vec_*.h header and compiled
// once per instruction set (AVX-512 too, whose other kernels are the AVX2 ones), each in its own
// namespace. It gives exactly the result of the plain blur in the pass files; frames it does not
// handle go to BlurFramePlain. Like the other fast kernels it calls no inline function of the
// shared headers.

// The blur of a column group, row after row: the upper window's sums for row y are those of row
// y - 1 plus row y - 11 minus row y - 21, the lower window's plus row y + 19 minus row y + 9.
// A row's values, with white pixels zeroed, are added or subtracted as 32-bit integers, so every
// sum is the same integer the 21-sample definition gives.
//
// The quotient: for an integer s with |s| < 2^20 and a count c of 1..21, trunc(s / c) is
// trunc(s * r) in single precision, with r the float one above fl(1 / c). Since truncation and
// the product are both odd in s, take s >= 0 and s = q * c + e with 0 <= e < c. r lies above
// 1 / c by less than 2^-22 relative (fl(1 / c) is within one float of it, in any rounding mode),
// so s * r is at least s / c >= q and below q + (c - 1) / c + 2^20 / c * 2^-22 = q + 1 - 0.75 / c.
// The floats next to s * r lie within 2^20 / c * 2^-23 < 0.13 / c of it, so the rounded product
// is at least q (a float) and below q + 1: truncating it gives q. s itself converts exactly.
// BlurQuotients runs this on every sum and count in range in the tests.
inline F BlurReciprocal(V count32) {
    const F nearest = DivF(SetF(1.0f), ToFloat(count32));
    return AsFloat(Add32(AsInt(nearest), Set32(1)));  // positive: one more in the bits is one float up
}
inline V DivideTruncating(V sum, F reciprocal) { return TruncToInt(MulF(ToFloat(sum), reciprocal)); }

// The samples of an average with both windows and with one, the seed included.
constexpr int32_t kBothWindowsSamples = 2 * kBlurWindowRows + 1;
constexpr int32_t kOneWindowSamples = kBlurWindowRows + 1;

void BlurQuotients(const int32_t* sums, const int32_t* counts, int32_t* quotients, int32_t n) {
    int32_t i = 0;
    for (; i + kLanes32 <= n; i += kLanes32)
        Store32(quotients + i, DivideTruncating(Load32(sums + i), BlurReciprocal(Load32(counts + i))));
    BlurQuotientsPlain(sums + i, counts + i, quotients + i, n - i);
}

// The blur takes a group's pixels as the image stores them: its three registers hold the values
// y, cb, cr, y, ... in memory order, and every sum, quotient and store goes lane by lane, so
// nothing is gathered or put back. Only white pixels need to know which lanes belong together:
// a white pixel is found by its luma lane, and the two lanes after it (its cb and cr, which may
// lie in the next register) are left out with it.

struct LumaLaneTable {
    int16_t lane[3][kPix];  // all ones where lane j of register k holds a luma
};
constexpr LumaLaneTable MakeLumaLaneTable() {
    LumaLaneTable t{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < kPix; ++j) t.lane[k][j] = (k * kPix + j) % 3 == 0 ? -1 : 0;
    return t;
}
constexpr LumaLaneTable kLumaLanes = MakeLumaLaneTable();
inline V LumaLanes(int k) { return LoadLanes16(kLumaLanes.lane[k]); }

// A group's row as the sums take it: its values with white pixels zeroed, and which pixels are
// white, all ones in their luma lanes or'ed into one register. No two pixels' luma lanes share a
// lane number, so that register holds one lane per pixel: pixel p's is lane 3p mod kPix. A count
// per pixel is kept in this order too.
struct RowGroup {
    V value[3];
    V white;
};
static_assert(kPix % 3 != 0, "a pixel's luma lane number must tell it from the group's other pixels");

struct MaskedRow {
    RowGroup row;
    bool any_white;
};

// The group's row at p with its white pixels zeroed.
[[gnu::noinline]] MaskedRow LeaveOutWhite(const PixelYC* p) {
    MaskedRow m;
    V below = Zero(), any = Zero();
    for (int k = 0; k < 3; ++k) {
        const V value = LoadInOrder(p, k);
        const V luma = And(CmpEq16(value, Set16(kFullWhite)), LumaLanes(k));
        const V pixel = Or(Or(luma, LanesUp<1>(luma, below)), LanesUp<2>(luma, below));
        m.row.value[k] = AndNot(pixel, value);
        any = Or(any, luma);
        below = luma;
    }
    m.row.white = any;
    m.any_white = MoveMask(any) != 0;
    return m;
}

// Reads the group's row at p; returns whether any of its pixels is white.
inline bool ReadRow(const PixelYC* p, RowGroup& row) {
    const V white_luma = Set16(kFullWhite);
    for (int k = 0; k < 3; ++k) row.value[k] = LoadInOrder(p, k);
    const V equal =
        Or(Or(CmpEq16(row.value[0], white_luma), CmpEq16(row.value[1], white_luma)), CmpEq16(row.value[2], white_luma));
    row.white = Zero();
    if (!MoveMask(equal)) return false;  // no lane of 4096 at all, the most common case
    const MaskedRow m = LeaveOutWhite(p);
    row = m.row;
    return m.any_white;
}

// A column group's sums over the ten rows r .. r + 9, white pixels left out, with half the seed's
// luma, 1000, already in each luma lane. Both windows of an output row are such sums: the upper one
// starts at row y - 20 and the lower one at row y + 10, and together they hold the whole seed.
struct WindowSums {
    V value[6];  // the lanes of register k widened to 32 bits: value[2k] low, value[2k + 1] high
    V whites;    // white samples per pixel, in the order of RowGroup::white; read only where the
                 // window has any
};

inline V HalfSeed(int i) {
    const V luma = And(LumaLanes(i / 2), Set16(kBlurSeedLuma / 2));
    return i % 2 ? WidenHigh(luma) : WidenLow(luma);
}

// W(r) from its ten rows; returns whether it holds any white sample.
inline bool SumWindow(WindowSums& w, const PixelYC* first_row, ptrdiff_t stride) {
    for (int i = 0; i < 6; ++i) w.value[i] = HalfSeed(i);
    bool any_white = false;
    for (int32_t m = 0; m < kBlurWindowRows; ++m) {
        RowGroup row;
        const bool white = ReadRow(first_row + m * stride, row);
        for (int k = 0; k < 3; ++k) {
            w.value[2 * k] = Add32(w.value[2 * k], WidenLow(row.value[k]));
            w.value[2 * k + 1] = Add32(w.value[2 * k + 1], WidenHigh(row.value[k]));
        }
        if (!white) continue;
        w.whites = Sub16(any_white ? w.whites : Zero(), row.white);
        any_white = true;
    }
    return any_white;
}

// W(r) = W(r - 1) + row r + 9 - row r - 1 into `next`, its values also into `value`; returns
// whether it holds any white sample.
inline bool SlideWindow(WindowSums& next, V (&value)[6], const WindowSums& from, bool from_white, const PixelYC* in,
                        const PixelYC* out) {
    RowGroup a, b;
    const bool in_white = ReadRow(in, a), out_white = ReadRow(out, b);
    for (int k = 0; k < 3; ++k) {
        value[2 * k] = Add32(from.value[2 * k], DiffLow(a.value[k], b.value[k]));
        value[2 * k + 1] = Add32(from.value[2 * k + 1], DiffHigh(a.value[k], b.value[k]));
    }
    for (int i = 0; i < 6; ++i) next.value[i] = value[i];
    if (!(from_white | in_white | out_white)) return false;
    const V whites = Add16(Sub16(from_white ? from.whites : Zero(), a.white), b.white);
    next.whites = whites;
    return MoveMask(CmpEq16(whites, Zero())) != kFullMask;
}

// The blur of a tile of kTileGroups column groups, 64 pixels, walked down the frame row by row.
// The tile keeps the window sums of the rows it has reached in a ring: row y slides the newest
// one, W(y + 10) = W(y + 9) + row y + 19 - row y + 9, and finds its upper window W(y - 20) there
// already, left by row y - 30. Where the ring does not hold a window (after rows without blur, and
// near the top and bottom edges) it is slid from the one above it if the ring holds that, and
// summed from its ten rows otherwise. The rows to read and to write are fetched ahead, which the
// processor does not foresee walking down a column: the row to read kReadAhead rows before it is
// read, the row to write kWriteAhead rows before it is written; fetching much further ahead is
// slower.
//
// A tile is 64 pixels so that its ring fits the first-level cache; wider tiles spill it and are
// much slower. The blurred rows are written with ordinary stores even where the result leaves the
// cache: lines streamed a row's stride apart reach memory more slowly than the cache writes them
// back.
constexpr int kTileGroups = 64 / kPix;
constexpr int32_t kReadAhead = 4;
constexpr int32_t kWriteAhead = 6;

class TileBlur {
public:
    TileBlur(const FrameInfo& frame, int32_t x0, int groups)
        : edit_(frame.edit_image + x0),
          temp_(frame.temp_image + x0),
          stride_(frame.max_w),
          h_(frame.h),
          groups_(groups),
          both_(BlurReciprocal(Set32(kBothWindowsSamples))),
          one_(BlurReciprocal(Set32(kOneWindowSamples))) {
        for (int32_t& t : window_tag_) t = -1;
    }

    // Paints row y's blurred pixels, `bits` per group.
    void Step(int32_t y, const uint32_t* bits) {
        constexpr int32_t kRead = kBlurReach - 1 + kReadAhead;  // the row the lower window reads, ahead
        if (y + kRead < h_) Prefetch(edit_ + (y + kRead) * stride_);
        if (y + kWriteAhead < h_) Prefetch(temp_ + (y + kWriteAhead) * stride_);
        if (y >= kBlurReach && y + kBlurReach <= h_ && Holds(y - kBlurReach) && Holds(y + kBlurWindowRows - 1))
            return StepDown(y, bits);
        StepFindingWindows(y, bits);
    }

private:
    // Rows whose windows are not both found the common way: near the edges and after rows without
    // blur.
    [[gnu::noinline]] void StepFindingWindows(int32_t y, const uint32_t* bits) {
        // The upper window first: sliding it may read W(y - 21), whose place W(y + 11) takes later.
        const int upper = y >= kBlurReach ? Window(y - kBlurReach) : -1;
        const int lower = y + kBlurReach <= h_ ? Window(y + kBlurWindowRows) : -1;
        PixelYC* out = temp_ + y * stride_;
        for (int g = 0; g < groups_; ++g) {
            if (!bits[g]) continue;
            if (upper >= 0 && lower >= 0) {
                Write(out + g * kPix, bits[g], windows_[upper][g], white_[upper][g], windows_[lower][g].value,
                      white_[lower][g], windows_[lower][g]);
                continue;
            }
            const int one = upper >= 0 ? upper : lower;
            if (one < 0) {
                WriteSeed(out + g * kPix, bits[g]);
                continue;
            }
            const WindowSums& w = windows_[one][g];
            V total[6];
            for (int i = 0; i < 6; ++i) total[i] = Add32(w.value[i], HalfSeed(i));
            if (white_[one][g]) {
                F reciprocal[6];
                CountedReciprocals(kOneWindowSamples, w.whites, reciprocal);
                Store(out + g * kPix, bits[g], total, reciprocal);
            } else Store(out + g * kPix, bits[g], total, one_);
        }
    }

    // The cache lines of the tile's part of a row: at most seven, whose fetches are written out
    // rather than counted in a loop on every row.
    void Prefetch(const PixelYC* start) const {
        const char* bytes = reinterpret_cast<const char*>(start);
        constexpr int32_t kTileBytes = kTileGroups * kPix * static_cast<int32_t>(sizeof(PixelYC));
        static_assert(kTileBytes <= 6 * 64);
        if (groups_ == kTileGroups) {
            for (int32_t i = 0; i < 7; ++i) _mm_prefetch(bytes + 64 * i, _MM_HINT_T0);
            return;
        }
        const int32_t length = groups_ * kPix * static_cast<int32_t>(sizeof(PixelYC));
        for (int32_t i = 0; i < length + 63; i += 64) _mm_prefetch(bytes + i, _MM_HINT_T0);
    }

    static int Slot(int32_t r) { return r & (kRingRows - 1); }
    bool Holds(int32_t r) const { return window_tag_[Slot(r)] == r; }

    // The rows inside the frame, with both windows found the common way: the upper one in the ring
    // and the lower one slid from the one above it, each group's just before its pixels are
    // painted.
    void StepDown(int32_t y, const uint32_t* bits) {
        const int upper = Slot(y - kBlurReach), above = Slot(y + kBlurWindowRows - 1),
                  lower = Slot(y + kBlurWindowRows);
        const PixelYC* in = edit_ + (y + kBlurReach - 1) * stride_;
        const PixelYC* out_of_window = edit_ + (y + kBlurWindowRows - 1) * stride_;
        PixelYC* out = temp_ + y * stride_;
        for (int g = 0; g < groups_; ++g) {
            WindowSums& next = windows_[lower][g];
            V value[6];
            const bool lower_white =
                SlideWindow(next, value, windows_[above][g], white_[above][g], in + g * kPix, out_of_window + g * kPix);
            white_[lower][g] = lower_white;
            if (bits[g]) Write(out + g * kPix, bits[g], windows_[upper][g], white_[upper][g], value, lower_white, next);
        }
        window_tag_[lower] = y + kBlurWindowRows;
    }

    // The ring slot that holds W(r) of every group, slid or summed first if it is not there.
    int Window(int32_t r) {
        const int slot = Slot(r);
        if (window_tag_[slot] == r) return slot;
        const int above = Slot(r - 1);
        const PixelYC* first = edit_ + r * stride_;
        if (r > 0 && window_tag_[above] == r - 1) {
            for (int g = 0; g < groups_; ++g) {
                V value[6];
                white_[slot][g] =
                    SlideWindow(windows_[slot][g], value, windows_[above][g], white_[above][g],
                                first + (kBlurWindowRows - 1) * stride_ + g * kPix, first - stride_ + g * kPix);
            }
        } else {
            for (int g = 0; g < groups_; ++g) white_[slot][g] = SumWindow(windows_[slot][g], first + g * kPix, stride_);
        }
        window_tag_[slot] = r;
        return slot;
    }

    // Paints the group's pixels whose bit is set from both windows, of 21 samples with the seed;
    // `value` holds the lower window's values, and `lower` its whites.
    void Write(PixelYC* out, uint32_t bits, const WindowSums& upper, bool upper_white, const V (&value)[6],
               bool lower_white, const WindowSums& lower) {
        V total[6];
        for (int i = 0; i < 6; ++i) total[i] = Add32(upper.value[i], value[i]);
        if (!(upper_white | lower_white)) return Store(out, bits, total, both_);
        const V whites = !lower_white ? upper.whites : !upper_white ? lower.whites : Add16(upper.whites, lower.whites);
        F reciprocal[6];
        CountedReciprocals(kBothWindowsSamples, whites, reciprocal);
        Store(out, bits, total, reciprocal);
    }

    // The reciprocals of each lane's count where some samples are white: `whites` per pixel, of
    // `most` samples. Worked out afresh each time: where white text passes through the windows the
    // counts change from row to row, and keeping the last ones cost more than it saved.
    static void CountedReciprocals(int most, V whites, F (&reciprocal)[6]) {
        V low, high;
        PixelHalves(Sub16(Set16(most), whites), low, high);
        SpreadPixels(BlurReciprocal(low), BlurReciprocal(high), reciprocal);
    }

    // Every lane of `total` over the same count, whose reciprocal is `reciprocal`.
    static void Store(PixelYC* out, uint32_t bits, const V (&total)[6], F reciprocal) {
        const F same[6] = {reciprocal, reciprocal, reciprocal, reciprocal, reciprocal, reciprocal};
        Store(out, bits, total, same);
    }
    // Each lane over its own count.
    static void Store(PixelYC* out, uint32_t bits, const V (&total)[6], const F (&reciprocal)[6]) {
        V result[3];
        for (int k = 0; k < 3; ++k)
            result[k] = Narrow(DivideTruncating(total[2 * k], reciprocal[2 * k]),
                               DivideTruncating(total[2 * k + 1], reciprocal[2 * k + 1]));
        StoreGroup(out, bits, result);
    }

    // Rows with neither window: the seed alone.
    static void WriteSeed(PixelYC* out, uint32_t bits) {
        V result[3];
        for (int k = 0; k < 3; ++k) result[k] = And(LumaLanes(k), Set16(kBlurSeedLuma));
        StoreGroup(out, bits, result);
    }

    static void StoreGroup(PixelYC* out, uint32_t bits, const V (&result)[3]) {
        if (bits == kAllPixels) {
            for (int k = 0; k < 3; ++k) StoreInOrder(out, k, result[k]);
            return;
        }
        PixelYC group[kPix];
        for (int k = 0; k < 3; ++k) StoreInOrder(group, k, result[k]);
        for (int i = 0; i < kPix; ++i)
            if (bits & (1u << i)) out[i] = group[i];
    }

    // At row y the windows W(y - 21) .. W(y + 10) may still be read.
    static constexpr int kRingRows = 32;
    static_assert(kRingRows >= 2 * kBlurReach - kBlurWindowRows + 2, "the ring must hold W(y - 21) .. W(y + 10)");
    const PixelYC* edit_;
    PixelYC* temp_;
    ptrdiff_t stride_;
    int32_t h_;
    int groups_;
    F both_, one_;  // the reciprocals of 21 and 11 samples
    WindowSums windows_[kRingRows][kTileGroups];
    bool white_[kRingRows][kTileGroups];
    int32_t window_tag_[kRingRows];
};

void BlurFrame(const uint8_t* cells, const FrameInfo& frame, int32_t y0, int32_t y1) {
    const int32_t w = frame.w, h = frame.h;
    const ptrdiff_t stride = frame.max_w;
    constexpr int32_t kMaxRows = 32768;
    if (w <= 0 || h <= 0 || h > kMaxRows) return BlurFramePlain(cells, frame, y0, y1);
    // Which rows hold a blurred cell; the column groups visit only those.
    uint64_t blur_rows[kMaxRows / 64];
    bool any = false;
    for (int32_t y = y0 & ~63; y < y1; y += 64) blur_rows[y / 64] = 0;
    for (int32_t y = y0; y < y1; ++y)
        if (std::memchr(cells + y * stride, MarkBlur, static_cast<size_t>(w))) {
            blur_rows[y / 64] |= uint64_t{1} << (y % 64);
            any = true;
        }
    if (!any) return;
    auto has_blur = [&](int32_t y) { return (blur_rows[y / 64] >> (y % 64)) & 1; };

    int32_t x0 = 0;
    while (x0 + kPix <= w) {
        const int32_t whole_groups = (w - x0) / kPix;
        const int groups = whole_groups < kTileGroups ? static_cast<int>(whole_groups) : kTileGroups;
        TileBlur tile(frame, x0, groups);
        for (int32_t y = y0; y < y1; ++y) {
            if (!has_blur(y)) continue;
            // The tile's cells further down, which the processor does not foresee either.
            if (y + 16 < y1) {
                const char* ahead = reinterpret_cast<const char*>(cells + (y + 16) * stride + x0);
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + groups * kPix - 1, _MM_HINT_T0);
            }
            uint32_t bits[kTileGroups];
            uint32_t any_here = 0;
            for (int g = 0; g < groups; ++g)
                any_here |= bits[g] = CellBits(cells + y * stride + x0 + g * kPix, MarkBlur);
            if (!any_here) continue;
            tile.Step(y, bits);
        }
        x0 += groups * kPix;
    }
    for (int32_t y = y0; y < y1; ++y) {
        if (!has_blur(y)) continue;
        for (int32_t x = x0; x < w; ++x)
            if (cells[y * stride + x] == MarkBlur)
                frame.temp_image[y * stride + x] = VerticalBlur(frame.edit_image, frame.max_w, h, x, y);
    }
}
