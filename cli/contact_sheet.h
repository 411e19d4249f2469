// The contact sheet of a leak check: one PNG with the worst frames (up to twelve, at most one from
// each stretch of suspect frames while there are enough stretches), one to a row: the frame
// scaled down with its suspect boxes outlined and its time and frame number under it, and beside
// it each box cut out of the frame at full size and enlarged two to four times, pixel for pixel
// (no smoothing, so the letters stay as sharp as the file has them), with its time: enough to
// tell at a glance whether a box holds a name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "names/leak_detector.h"

class ContactSheet {
public:
    static constexpr int kMaxTiles = 12;
    // Boxes cut out a frame at most (the strongest); the others are counted under them.
    static constexpr int kMaxCrops = 8;
    // Frame pixels kept around a box in its cut-out, and the largest cut-out shown, in sheet
    // pixels: a larger box is shown around its middle.
    static constexpr int kCropMargin = 8;
    static constexpr int kCropMaxWidth = 256, kCropMaxHeight = 128;
    static constexpr int kMinEnlargement = 2, kMaxEnlargement = 4;

    explicit ContactSheet(int tile_width = 400);
    ~ContactSheet();
    ContactSheet(const ContactSheet&) = delete;
    ContactSheet& operator=(const ContactSheet&) = delete;

    // Offers a frame with its boxes; `stretch` numbers the run of suspect frames it belongs to.
    // The frame is scaled down and cut out only when it earns a tile.
    void Offer(const AVFrame* frame, int64_t index, double seconds, int64_t stretch, const std::vector<LeakBox>& boxes);
    int tiles() const { return static_cast<int>(tiles_.size()); }

    // Lays the tiles out in time order and writes the PNG to `file` (errors name `target`), with
    // `note` under the title (what was told apart from suspected names, say). With no tile, a
    // sheet that says nothing was found. Throws Failure.
    void Write(const std::string& file, const std::string& target, const std::string& note = "") const;

    // The enlargement of a cut-out of w x h frame pixels (the box with its margins).
    static int Enlargement(int w, int h);

private:
    struct Image {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;  // stride width * 3
    };
    struct Crop {
        Image image;  // enlarged, the box outlined
        LeakBox box;
    };
    struct Tile {
        int64_t index;
        double seconds;
        int64_t stretch;
        int64_t score;
        Image thumbnail;
        std::vector<Crop> crops;
        int boxes;  // all the frame's boxes, cut out or not
    };
    void Scale(const AVFrame* frame, Image& thumbnail);
    // The frame at full size as RGB24, into full_.
    void ToFullRgb(const AVFrame* frame);
    Crop CutOut(const LeakBox& box) const;

    int tile_width_;
    std::vector<Tile> tiles_;
    SwsContext* scaler_ = nullptr;  // cached by sws_getCachedContext
    SwsContext* to_rgb_ = nullptr;
    Image full_;
};
