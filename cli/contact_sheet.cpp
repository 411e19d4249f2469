/*
 * Picks the frames with the strongest suspect boxes during a check and draws them on one PNG.
 * Offer decides whether a frame earns a tile and, if so, makes its pictures at once: Scale gives
 * the thumbnail, ToFullRgb fills full_, and CutOut copies enlarged boxes from it. The tiles hold
 * finished RGB pixels, so no frame has to outlive its Offer. Write first measures the tiles, then
 * draws them on a canvas of that size, using the same height functions for both.
 */
#include "cli/contact_sheet.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "cli/check_report.h"
#include "cli/media/failure.h"
#include "cli/media/full_range.h"
#include "cli/media/png_file.h"
#include "cli/pixel_font.h"

namespace {

constexpr int kGap = 8;
constexpr int kTextScale = 2;
constexpr int kLabelHeight = kGlyphHeight * kTextScale + 8;
constexpr int kCropLabelHeight = kGlyphHeight + 6;  // the cut-outs' times in the font's own size
constexpr int kCropColumns = 4;
constexpr uint8_t kBackground[3] = {24, 24, 24};
constexpr uint8_t kText[3] = {235, 235, 235};
constexpr uint8_t kBoxColour[3] = {255, 40, 40};

// A frame's rank is the sum of its boxes' edges, so many weak boxes can outrank one strong box.
int64_t Score(const std::vector<LeakBox>& boxes) {
    int64_t s = 0;
    for (const LeakBox& b : boxes) s += b.edges;
    return s;
}

// The sheet as packed RGB rows without padding, filled with the background colour. Put drops
// pixels outside the canvas, so text may run over the border, but Paste copies whole rows
// unchecked: its image must lie fully inside, which the sizes worked out in Write ensure.
struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {
        for (size_t i = 0; i < rgb.size(); i += 3) std::memcpy(&rgb[i], kBackground, 3);
    }
    void Put(int x, int y, const uint8_t* c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        std::memcpy(&rgb[(static_cast<size_t>(y) * width + x) * 3], c, 3);
    }
    void Text(const std::string& text, int x, int y, int scale = kTextScale) {
        DrawText(text, x, y, scale, [&](int px, int py) { Put(px, py, kText); });
    }
    void Paste(const std::vector<uint8_t>& image, int w, int h, int x0, int y0) {
        for (int y = 0; y < h; ++y)
            std::memcpy(&rgb[(static_cast<size_t>(y0 + y) * width + x0) * 3], &image[static_cast<size_t>(y) * w * 3],
                        static_cast<size_t>(w) * 3);
    }
};

// A rectangle's outline, `thickness` pixels wide, from (x0, y0) to (x1, y1) inclusive, clipped.
void Outline(std::vector<uint8_t>& rgb, int w, int h, int x0, int y0, int x1, int y1, int thickness) {
    auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) std::memcpy(&rgb[(static_cast<size_t>(y) * w + x) * 3], kBoxColour, 3);
    };
    // Each further ring lies one pixel outside the last, so thickness grows outwards and never
    // covers what is inside the rectangle.
    for (int t = 0; t < thickness; ++t) {
        for (int x = x0 - t; x <= x1 + t; ++x) {
            put(x, y0 - t);
            put(x, y1 + t);
        }
        for (int y = y0 - t; y <= y1 + t; ++y) {
            put(x0 - t, y);
            put(x1 + t, y);
        }
    }
}

// Sets the scaler's conversion from the frame's Y'CbCr matrix and range to full-range RGB.
void FromFrameColours(SwsContext* scaler, const AVFrame* frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // RGB input has no Y'CbCr matrix to set, so the scaler keeps its defaults.
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB)) return;
    const bool full = IsFullRange(frame);
    const int* coefficients = sws_getCoefficients(frame->colorspace);
    int *inv_table = nullptr, *table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    // Read first so that the output table, brightness, contrast and saturation can be handed back
    // as they were; the call below changes the source matrix and both ranges.
    sws_getColorspaceDetails(scaler, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(scaler, coefficients, full ? 1 : 0, table, 1, brightness, contrast, saturation);
}

}  // namespace

ContactSheet::ContactSheet(int tile_width) : tile_width_(tile_width) {}

ContactSheet::~ContactSheet() {
    sws_freeContext(scaler_);
    sws_freeContext(to_rgb_);
}

// The largest whole factor at which both sides fit the largest cut-out, held between the two
// limits. For 76 x 30 the width allows 256 / 76 = 3 and the height 128 / 30 = 4, so it is 3. A
// side of zero counts as one to avoid dividing by zero.
int ContactSheet::Enlargement(int w, int h) {
    const int fits = std::min(kCropMaxWidth / std::max(1, w), kCropMaxHeight / std::max(1, h));
    return std::clamp(fits, kMinEnlargement, kMaxEnlargement);
}

void ContactSheet::Offer(const AVFrame* frame, int64_t index, double seconds, int64_t stretch,
                         const std::vector<LeakBox>& boxes) {
    const int64_t score = Score(boxes);
    // Room left: every frame gets in. Then a frame from a stretch not yet shown takes the place of
    // the weakest frame of a stretch shown more than once, or else of the weakest frame if it is
    // worse; a frame from a stretch already shown takes the place of that stretch's weakest frame.
    size_t replace = tiles_.size();
    if (tiles_.size() >= kMaxTiles) {
        std::map<int64_t, int> per_stretch;
        for (const Tile& t : tiles_) ++per_stretch[t.stretch];
        // Index of the lowest-scoring eligible tile, the first of equals, or tiles_.size() when
        // none is eligible.
        auto weakest = [&](auto&& eligible) {
            size_t found = tiles_.size();
            for (size_t i = 0; i < tiles_.size(); ++i)
                if (eligible(tiles_[i]) && (found == tiles_.size() || tiles_[i].score < tiles_[found].score)) found = i;
            return found;
        };
        if (per_stretch.count(stretch) == 0) {
            replace = weakest([&](const Tile& t) { return per_stretch[t.stretch] > 1; });
            // No stretch has a second tile to give up, so every tile becomes a candidate.
            if (replace == tiles_.size()) replace = weakest([](const Tile&) { return true; });
        } else {
            replace = weakest([&](const Tile& t) { return t.stretch == stretch; });
        }
        // On each of these paths the new frame must score strictly higher than the tile it would
        // replace; a tie keeps the old one. Leaving here spares rejected frames the scaling and
        // colour conversion.
        if (replace == tiles_.size() || tiles_[replace].score >= score) return;
    } else {
        // replace still holds the size from before this call, which is now the index of the new
        // tile.
        tiles_.emplace_back();
    }
    Tile& tile = tiles_[replace];
    tile.index = index;
    tile.seconds = seconds;
    tile.stretch = stretch;
    tile.score = score;
    tile.boxes = static_cast<int>(boxes.size());
    Scale(frame, tile.thumbnail);
    // The boxes, grown by two pixels so the outline leaves the text visible.
    Image& thumb = tile.thumbnail;
    // One factor serves both axes because the thumbnail's height follows from its width.
    const double scale = static_cast<double>(thumb.width) / frame->width;
    for (const LeakBox& b : boxes)
        Outline(thumb.rgb, thumb.width, thumb.height, static_cast<int>((b.x - 2) * scale),
                static_cast<int>((b.y - 2) * scale), static_cast<int>((b.x + b.w + 2) * scale),
                static_cast<int>((b.y + b.h + 2) * scale), 2);
    // The strongest boxes cut out, in the order they lie in the frame.
    std::vector<LeakBox> cut = boxes;
    // Stable, so boxes with equal edges keep the order they were given in when the list is cut
    // short.
    std::stable_sort(cut.begin(), cut.end(), [](const LeakBox& a, const LeakBox& b) { return a.edges > b.edges; });
    if (cut.size() > static_cast<size_t>(kMaxCrops)) cut.resize(kMaxCrops);
    std::stable_sort(cut.begin(), cut.end(),
                     [](const LeakBox& a, const LeakBox& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    // Must come before the cut-outs, since CutOut reads its pixels from full_.
    ToFullRgb(frame);
    tile.crops.clear();
    for (const LeakBox& b : cut) tile.crops.push_back(CutOut(b));
}

// Worked example: a 60 x 14 box at (100, 50) in a 1920 x 1080 frame gets a 76 x 30 window starting
// at (92, 42). Enlarged three times that is 228 x 90, with the outline from (23, 23) to (204, 66),
// just around the box's own pixels 24 to 203 and 24 to 65.
ContactSheet::Crop ContactSheet::CutOut(const LeakBox& box) const {
    // The box with its margins, at most what the largest cut-out shows at the least enlargement,
    // around the box's middle; inside the frame.
    int w = std::min(box.w + 2 * kCropMargin, kCropMaxWidth / kMinEnlargement);
    int h = std::min(box.h + 2 * kCropMargin, kCropMaxHeight / kMinEnlargement);
    w = std::min(w, full_.width);
    h = std::min(h, full_.height);
    // Near a border the window is shifted inwards and not shrunk. The upper bound cannot be
    // negative, because w and h were first limited to the frame's size.
    const int x0 = std::clamp(box.x + box.w / 2 - w / 2, 0, full_.width - w);
    const int y0 = std::clamp(box.y + box.h / 2 - h / 2, 0, full_.height - h);
    const int k = Enlargement(w, h);
    Crop crop;
    crop.box = box;
    crop.image.width = w * k;
    crop.image.height = h * k;
    crop.image.rgb.resize(static_cast<size_t>(crop.image.width) * crop.image.height * 3);
    // Whole-number division by k repeats each frame pixel as a k x k block, which keeps the
    // letters unsmoothed.
    for (int y = 0; y < crop.image.height; ++y)
        for (int x = 0; x < crop.image.width; ++x)
            std::memcpy(&crop.image.rgb[(static_cast<size_t>(y) * crop.image.width + x) * 3],
                        &full_.rgb[(static_cast<size_t>(y0 + y / k) * full_.width + x0 + x / k) * 3], 3);
    // The box's outline one frame pixel outside it, a sheet pixel wide: the margins hold it.
    Outline(crop.image.rgb, crop.image.width, crop.image.height, (box.x - x0) * k - 1, (box.y - y0) * k - 1,
            (box.x + box.w - x0) * k, (box.y + box.h - y0) * k, 1);
    return crop;
}

// Never enlarges: a frame narrower than the tile width keeps its size. 1920 x 1080 at the default
// width gives 400 x 225. The height is at least one row, even for very wide frames, and its
// product is taken in 64 bits so that it cannot overflow.
void ContactSheet::Scale(const AVFrame* frame, Image& thumbnail) {
    thumbnail.width = std::min(tile_width_, frame->width);
    thumbnail.height =
        std::max(1, static_cast<int>(static_cast<int64_t>(frame->height) * thumbnail.width / frame->width));
    thumbnail.rgb.assign(static_cast<size_t>(thumbnail.width) * thumbnail.height * 3, 0);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // The cached call may free the old context and return another, so its result has to replace
    // scaler_.
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, format, thumbnail.width, thumbnail.height,
                                   AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler_) throw Failure{"", "cannot set up the scaling of the contact sheet"};
    // Set for every frame: matrix and range can change while size and format, which decide whether
    // the context is reused, stay the same.
    FromFrameColours(scaler_, frame);
    uint8_t* dst[4] = {thumbnail.rgb.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {thumbnail.width * 3, 0, 0, 0};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
}

// Uses a context of its own, because sharing one with Scale would rebuild it at each switch
// between the two output sizes.
void ContactSheet::ToFullRgb(const AVFrame* frame) {
    full_.width = frame->width;
    full_.height = frame->height;
    full_.rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
    // Each chroma sample to the pixels it covers, no filtering: what the file holds, pixel for pixel.
    const auto format = static_cast<AVPixelFormat>(frame->format);
    to_rgb_ = sws_getCachedContext(to_rgb_, frame->width, frame->height, format, frame->width, frame->height,
                                   AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    if (!to_rgb_) throw Failure{"", "cannot set up the colour conversion of the contact sheet"};
    FromFrameColours(to_rgb_, frame);
    uint8_t* dst[4] = {full_.rgb.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {frame->width * 3, 0, 0, 0};
    sws_scale(to_rgb_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
}

void ContactSheet::Write(const std::string& file, const std::string& target, const std::string& note) const {
    std::vector<const Tile*> order;
    for (const Tile& t : tiles_) order.push_back(&t);
    std::sort(order.begin(), order.end(), [](const Tile* a, const Tile* b) { return a->index < b->index; });

    // Each tile a row: the thumbnail, then its cut-outs in columns, each with its time under it.
    const std::string title = order.empty() ? "NO VISIBLE NAMES FOUND" : "SUSPECTED NAMES";
    int thumb_w = 0, crop_w = 0;
    for (const Tile* t : order) {
        thumb_w = std::max(thumb_w, t->thumbnail.width);
        for (const Crop& c : t->crops) crop_w = std::max(crop_w, c.image.width);
    }
    // At least as wide as a time label, so that the label under a narrow cut-out does not run into
    // the next column.
    crop_w = std::max(crop_w, TextWidth("00:00:00.0", 1));
    // Cut-outs fill rows of four, each row as high as its tallest. Six of them give two rows, of
    // four and two. The first always opens a row, so heights.back() exists when the others use it.
    auto crop_rows = [&](const Tile& t) {
        std::vector<int> heights;  // of each row of cut-outs, its labels included
        for (size_t i = 0; i < t.crops.size(); ++i) {
            const int h = t.crops[i].image.height + kCropLabelHeight;
            if (i % kCropColumns == 0) heights.push_back(h);
            else heights.back() = std::max(heights.back(), h);
        }
        return heights;
    };
    // The taller of the two sides: the thumbnail with its label, or the rows of cut-outs plus the
    // line that counts the boxes left out.
    auto tile_height = [&](const Tile& t) {
        int crops = 0;
        for (int h : crop_rows(t)) crops += h + kGap;
        if (static_cast<int>(t.crops.size()) < t.boxes) crops += kCropLabelHeight;
        return std::max(t.thumbnail.height + kLabelHeight, crops);
    };
    const int any_crops = std::any_of(order.begin(), order.end(), [](const Tile* t) { return !t->crops.empty(); });
    const int crops_w = any_crops ? kCropColumns * (crop_w + kGap) : 0;
    int width = std::max(TextWidth(title, kTextScale), TextWidth(note, kTextScale)) + 2 * kGap;
    width = std::max(width, kGap + thumb_w + kGap + crops_w);
    // Room for the title and, if there is one, the note; without tiles the sheet is little more
    // than this header.
    const int header = kLabelHeight + (note.empty() ? 0 : kLabelHeight) + kGap;
    int height = header + kGap;
    for (const Tile* t : order) height += tile_height(*t) + kGap;
    Canvas canvas(width, height);
    canvas.Text(title, kGap, kGap);
    if (!note.empty()) canvas.Text(note, kGap, kGap + kLabelHeight);
    int y0 = header;
    for (const Tile* t : order) {
        canvas.Paste(t->thumbnail.rgb, t->thumbnail.width, t->thumbnail.height, kGap, y0);
        canvas.Text(ClockTime(t->seconds) + "  FRAME " + std::to_string(t->index), kGap, y0 + t->thumbnail.height + 4);
        const std::vector<int> rows = crop_rows(*t);
        int cy = y0;
        for (size_t i = 0; i < t->crops.size(); ++i) {
            const Crop& c = t->crops[i];
            const int cx = kGap + thumb_w + kGap + static_cast<int>(i % kCropColumns) * (crop_w + kGap);
            canvas.Paste(c.image.rgb, c.image.width, c.image.height, cx, cy);
            canvas.Text(ClockTime(t->seconds), cx, cy + c.image.height + 3, 1);
            // Moves down after a full row or after the last cut-out, so that cy ends below the
            // last row, where the count of further boxes goes.
            if (i % kCropColumns == kCropColumns - 1 || i + 1 == t->crops.size()) cy += rows[i / kCropColumns] + kGap;
        }
        if (static_cast<int>(t->crops.size()) < t->boxes) {
            // With 11 boxes and 8 cut-outs the line reads +3 MORE BOXES.
            std::string more = std::to_string(t->boxes - static_cast<int>(t->crops.size()));
            more.insert(0, 1, '+');
            more += " MORE BOXES";
            canvas.Text(more, kGap + thumb_w + kGap, cy, 1);
        }
        // The same step as in the height sum above; if the two differed, Paste could write past
        // the canvas.
        y0 += tile_height(*t) + kGap;
    }
    WritePng(file, target, canvas.rgb.data(), canvas.width * 3, canvas.width, canvas.height);
}
