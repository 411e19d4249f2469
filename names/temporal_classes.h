// Evidence from the frames around: a name moves a few pixels a frame, so the name pixels found
// in the frames just before and after a frame mark where a name of that frame may lie that the
// frame's own pixels, blurred by the encoder, did not show. With a window of N frames, every
// pixel found as a hit (a confirm-class pixel touching a trigger-class one) in the N frames
// before or the N after counts as a trigger and a confirm pixel in the frame too. The class
// planes go in in frame order and come out in the same order, N frames later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The hits a class plane gives (w x h, rows w apart): confirm-class pixels with a trigger-class
// pixel among their eight neighbours, one byte each (1 = hit). The plain version, pixel by pixel.
void HitsOfClasses(const uint8_t* classes, int32_t w, int32_t h, uint8_t* hits);
// The same hits a row at a time: each row's trigger pixels spread to their left and right
// neighbours once, then three such rows ORed, in loops without branches that the compiler turns
// into vector code; rows without a confirm pixel around are skipped.
void HitsOfClassesRows(const uint8_t* classes, int32_t w, int32_t h, uint8_t* hits);

// The frames before and after a frame whose name pixels count in it, unless the user says otherwise.
inline constexpr int kDefaultFramesAround = 2;

class TemporalClasses {
public:
    TemporalClasses(int32_t width, int32_t height, int window);

    // Takes the class plane of the next frame (width x height, rows width apart).
    void Push(const uint8_t* classes);
    // Whether the oldest frame not yet taken has every frame of its window in (or, at the end
    // of the input, every frame there is).
    bool Ready(bool at_end) const;
    // The plane of the oldest frame not yet taken, with the hits of the frames within the window
    // added; valid until the next call of Push or PopMerged. Only when Ready.
    const uint8_t* PopMerged();

private:
    struct Frame {
        std::vector<uint8_t> classes, hits;
        std::vector<uint8_t> rows_with_hits;  // per row, whether `hits` holds one there
    };
    int32_t width_, height_;
    int window_;
    std::deque<Frame> frames_;  // from the window before the oldest frame not taken to the newest
    size_t next_ = 0;           // place in frames_ of the oldest frame not taken
};
