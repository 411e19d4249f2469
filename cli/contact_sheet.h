// The contact sheet of a leak check: one PNG with the worst frames (up to twelve, at most one from
// each stretch of suspect frames while there are enough stretches), each scaled down, its
// suspect boxes outlined, and its time and frame number under it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "names/leak_detector.h"

class ContactSheet {
public:
    static constexpr int kMaxTiles = 12;
    explicit ContactSheet(int tile_width = 400);
    ~ContactSheet();
    ContactSheet(const ContactSheet&) = delete;
    ContactSheet& operator=(const ContactSheet&) = delete;

    // Offers a frame with its boxes; `stretch` numbers the run of suspect frames it belongs to.
    // The frame is scaled down only when it earns a tile.
    void Offer(const AVFrame* frame, int64_t index, double seconds, int64_t stretch, const std::vector<LeakBox>& boxes);
    int tiles() const { return static_cast<int>(tiles_.size()); }

    // Lays the tiles out in time order, three to a row, and writes the PNG to `file` (errors name
    // `target`). With no tile, a sheet that says nothing was found. Throws Failure.
    void Write(const std::string& file, const std::string& target) const;

private:
    struct Tile {
        int64_t index;
        double seconds;
        int64_t stretch;
        int64_t score;
        int width, height;
        std::vector<uint8_t> rgb;  // stride width * 3
    };
    void Scale(const AVFrame* frame, Tile& tile);

    int tile_width_;
    std::vector<Tile> tiles_;
    SwsContext* scaler_ = nullptr;  // cached by sws_getCachedContext
};
