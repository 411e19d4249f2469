// The picture as it is displayed: a stream's display matrix (a quarter turn, a half turn, a
// mirror) applied to the stored frame, so that the filter sees the chat band in the lower-left
// corner the viewer sees, and its changes mapped back onto the stored frame.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "names/changed_pixels.h"

class Orientation {
public:
    // `matrix` is FFmpeg's 3 x 3 display matrix (16.16), or null for none. A matrix that is not
    // a multiple of a quarter turn, with or without a mirror, leaves the frame as stored.
    Orientation(const int32_t* matrix, int stored_width, int stored_height);

    bool identity() const { return identity_; }
    int displayed_width() const { return swapped_ ? stored_height_ : stored_width_; }
    int displayed_height() const { return swapped_ ? stored_width_ : stored_height_; }

    // Packed rows of the stored frame (RGB24, or one byte a pixel) to the displayed frame.
    void ToDisplayed(const uint8_t* stored, int stored_stride, uint8_t* displayed, int displayed_stride,
                     int bytes_per_pixel = 3) const;
    // The changed pixels of the displayed frame back into the stored frame's RGB rows; returns
    // where they are in the stored frame (valid until the next call).
    ChangedPixels ToStored(const uint8_t* displayed, int displayed_stride, const ChangedPixels& changes,
                           uint8_t* stored, int stored_stride);

    // Stored column and row of displayed pixel (x, y).
    int StoredX(int x, int y) const { return origin_x_ + x_from_x_ * x + x_from_y_ * y; }
    int StoredY(int x, int y) const { return origin_y_ + y_from_x_ * x + y_from_y_ * y; }
    bool turned() const { return swapped_; }

private:
    int stored_width_, stored_height_;
    bool identity_ = true, swapped_ = false;
    int origin_x_ = 0, origin_y_ = 0, x_from_x_ = 1, x_from_y_ = 0, y_from_x_ = 0, y_from_y_ = 1;
    std::vector<uint8_t> map_;
    std::vector<ColumnSpan> spans_;
};

// Turning the stored frame's samples themselves, for a container that cannot carry the display
// matrix (as ffmpeg turns the picture upright). Exact (every sample moved, none recomputed) for
// planar and semi-planar formats whose chroma blocks turn into chroma blocks: square blocks for a
// quarter turn, and a frame a whole number of blocks wide and high.
bool TurnsExactly(AVPixelFormat format, const int32_t* matrix, int width, int height);
// The frame as displayed, in the same pixel format; TurnsExactly must hold. Throws Failure on
// allocation errors.
FramePtr TurnFrame(const AVFrame* frame, const int32_t* matrix);
