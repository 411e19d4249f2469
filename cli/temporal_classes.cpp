/*
 * Lets a frame's classes borrow hits from the frames up to window_ before and after it. Push
 * queues a frame with its hits, Ready tells whether enough later frames are queued, and PopMerged,
 * which does not check this itself, merges the frame at next_. Frames before next_ stay queued
 * only as earlier neighbours.
 */
#include "cli/temporal_classes.h"

#include <algorithm>
#include <cstring>

#include "masking/class_detection.h"

// A hit is a confirm pixel with a trigger among its neighbours, up to eight of them; the planes
// are packed, w bytes a row.
void HitsOfClasses(const uint8_t* classes, int32_t w, int32_t h, uint8_t* hits) {
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t hit = 0;
            if (classes[static_cast<ptrdiff_t>(y) * w + x] & kCountsAsConfirm)
                for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1) && !hit; ++ny)
                    for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
                        if ((nx != x || ny != y) && (classes[static_cast<ptrdiff_t>(ny) * w + nx] & kCountsAsTrigger)) {
                            hit = 1;
                            break;
                        }
            hits[static_cast<ptrdiff_t>(y) * w + x] = hit;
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
        // With window_ 2 and next_ 3, the window is frames 1 to 5, so frame 0 goes and next_
        // becomes 2, still naming the same frame.
        frame = std::move(frames_.front());
        frames_.pop_front();
        --next_;
    }
    frame.classes.assign(classes, classes + pixels);
    frame.hits.resize(pixels);
    HitsOfClasses(classes, width_, height_, frame.hits.data());
    frames_.push_back(std::move(frame));
}

bool TemporalClasses::Ready(bool at_end) const {
    if (next_ >= frames_.size()) return false;
    // With window_ 2 and next_ 2, five queued frames are needed: 5 - 1 - 2 = 2 later ones.
    return at_end || frames_.size() - 1 - next_ >= static_cast<size_t>(window_);
}

const uint8_t* TemporalClasses::PopMerged() {
    const Frame& own = frames_[next_];
    // Merging into a copy keeps the queued classes as they were pushed.
    merged_ = own.classes;
    // The sizes are unsigned, so a plain subtraction would wrap near the start.
    const size_t first = next_ > static_cast<size_t>(window_) ? next_ - static_cast<size_t>(window_) : 0;
    const size_t last = std::min(frames_.size() - 1, next_ + static_cast<size_t>(window_));
    for (size_t f = first; f <= last; ++f) {
        if (f == next_) continue;
        const uint8_t* hits = frames_[f].hits.data();
        for (size_t i = 0; i < merged_.size(); ++i)
            if (hits[i]) merged_[i] |= kCountsAsTrigger | kCountsAsConfirm;
    }
    ++next_;
    // The plane is overwritten by the next PopMerged.
    return merged_.data();
}
