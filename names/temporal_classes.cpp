/*
 * Adds to each frame's class plane the hits of the frames within a window around it. Push copies
 * the caller's plane, finds its hits and queues both. Ready tells from the queue length whether
 * the window behind the oldest frame not taken is complete, and PopMerged then ORs the neighbours'
 * hits into that frame's plane and moves next_ on. Callers push one plane, pop while Ready holds,
 * and at the end of the input pop the rest with Ready(true). Hits come from the planes as pushed,
 * before any merging, so evidence spreads no further than the window.
 */
#include "names/temporal_classes.h"

#include <algorithm>
#include <cstring>

#include "masking/class_detection.h"

void HitsOfClasses(const uint8_t* classes, int32_t w, int32_t h, uint8_t* hits) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t hit = 0;
            if (classes[static_cast<ptrdiff_t>(y) * w + x] & kCountsAsConfirm)
                for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1) && !hit; ++ny)
                    for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
                        if ((nx != x || ny != y) && (classes[static_cast<ptrdiff_t>(ny) * w + nx] & kCountsAsTrigger)) {
                            // The break leaves only the loop along the row; the !hit test in the
                            // loop over rows ends the rest of the search.
                            hit = 1;
                            break;
                        }
            hits[static_cast<ptrdiff_t>(y) * w + x] = hit;
        }
}

void HitsOfClassesRows(const uint8_t* classes, int32_t w, int32_t h, uint8_t* hits) {
    static_assert(kCountsAsTrigger == 1 && kCountsAsConfirm == 2, "the row loop reads the bits in place");
    if (w <= 0 || h <= 0) return;
    const size_t width = static_cast<size_t>(w);
    // Per row: `around`, whether the pixel or a left or right neighbour is a trigger pixel (what
    // the rows above and below lend); `beside`, whether a left or right neighbour is one (what
    // the row itself lends, the pixel's own class not counting).
    std::vector<uint8_t> around(3 * width), beside(width);
    const auto spread = [&](int32_t y, uint8_t* out, bool with_own) {
        const uint8_t* row = classes + static_cast<ptrdiff_t>(y) * w;
        // The row itself is spread without its own pixels, so that a pixel carrying both bits does
        // not become a hit through its own trigger bit.
        const uint8_t own_mask = with_own ? kCountsAsTrigger : 0;
        // The general case reads row[1] and row[width - 2], which a row of one pixel does not
        // have.
        if (width == 1) {
            out[0] = static_cast<uint8_t>(row[0] & own_mask);
            return;
        }
        out[0] = static_cast<uint8_t>(((row[0] & own_mask) | row[1]) & kCountsAsTrigger);
        for (size_t x = 1; x + 1 < width; ++x)
            out[x] = static_cast<uint8_t>(((row[x] & own_mask) | row[x - 1] | row[x + 1]) & kCountsAsTrigger);
        out[width - 1] = static_cast<uint8_t>(((row[width - 1] & own_mask) | row[width - 2]) & kCountsAsTrigger);
    };
    const auto has_confirm = [&](int32_t y) {
        const uint8_t* row = classes + static_cast<ptrdiff_t>(y) * w;
        uint8_t any = 0;
        for (size_t x = 0; x < width; ++x) any = static_cast<uint8_t>(any | row[x]);
        return (any & kCountsAsConfirm) != 0;
    };
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = hits + static_cast<ptrdiff_t>(y) * w;
        if (!has_confirm(y)) {
            std::memset(out, 0, width);
            continue;
        }
        uint8_t* above = around.data();
        uint8_t* below = around.data() + width;
        if (y > 0) spread(y - 1, above, true);
        else std::memset(above, 0, width);
        if (y + 1 < h) spread(y + 1, below, true);
        else std::memset(below, 0, width);
        spread(y, beside.data(), false);
        const uint8_t* row = classes + static_cast<ptrdiff_t>(y) * w;
        // The shift brings the confirm bit (2) down to bit 0, where the trigger bits lie: class 2
        // beside a trigger gives 1 & 1 = 1, while class 1 gives 0 whatever its neighbours.
        for (size_t x = 0; x < width; ++x)
            out[x] = static_cast<uint8_t>((row[x] >> 1) & (above[x] | below[x] | beside[x]) & 1);
    }
}

TemporalClasses::TemporalClasses(int32_t width, int32_t height, int window)
    : width_(width), height_(height), window_(window) {}

void TemporalClasses::Push(const uint8_t* classes) {
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    Frame frame;
    // Frames before the window of the oldest frame not taken are no longer needed; the last of
    // their planes is used again rather than allocated anew.
    while (next_ > static_cast<size_t>(window_)) {
        // With a window of 2 and next_ at 3, frame 0 goes and next_ becomes 2, leaving the two
        // frames before it. With a window of 0 the plane reused is the one PopMerged last
        // returned, which is why that pointer ends with the next Push.
        frame = std::move(frames_.front());
        frames_.pop_front();
        --next_;
    }
    frame.classes.assign(classes, classes + pixels);
    frame.hits.resize(pixels);
    HitsOfClassesRows(classes, width_, height_, frame.hits.data());
    frame.rows_with_hits.resize(static_cast<size_t>(height_));
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* row = frame.hits.data() + static_cast<ptrdiff_t>(y) * width_;
        uint8_t any = 0;
        for (int32_t x = 0; x < width_; ++x) any = static_cast<uint8_t>(any | row[x]);
        frame.rows_with_hits[static_cast<size_t>(y)] = any;
    }
    frames_.push_back(std::move(frame));
}

bool TemporalClasses::Ready(bool at_end) const {
    // This test also keeps the unsigned subtraction below from wrapping. With a window of 2 and
    // next_ at 0, three frames must be in.
    if (next_ >= frames_.size()) return false;
    return at_end || frames_.size() - 1 - next_ >= static_cast<size_t>(window_);
}

const uint8_t* TemporalClasses::PopMerged() {
    // The frame's own plane takes the hits in place: nothing reads it again.
    uint8_t* merged = frames_[next_].classes.data();
    const size_t first = next_ > static_cast<size_t>(window_) ? next_ - static_cast<size_t>(window_) : 0;
    const size_t last = std::min(frames_.size() - 1, next_ + static_cast<size_t>(window_));
    const size_t width = static_cast<size_t>(width_);
    for (size_t f = first; f <= last; ++f) {
        // The frame's own hits are left out, as they would turn its confirm pixels into trigger
        // pixels too.
        if (f == next_) continue;
        for (int32_t y = 0; y < height_; ++y) {
            if (!frames_[f].rows_with_hits[static_cast<size_t>(y)]) continue;
            const uint8_t* hits = frames_[f].hits.data() + static_cast<size_t>(y) * width;
            uint8_t* row = merged + static_cast<size_t>(y) * width;
            // A hit is 0 or 1, so the product is either nothing or both bits; bits already in the
            // plane stay.
            for (size_t x = 0; x < width; ++x)
                row[x] = static_cast<uint8_t>(row[x] | hits[x] * (kCountsAsTrigger | kCountsAsConfirm));
        }
    }
    ++next_;
    return merged;
}
