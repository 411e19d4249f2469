#include "cli/contact_sheet.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "cli/check_report.h"
#include "cli/media/failure.h"
#include "cli/media/png_file.h"
#include "cli/pixel_font.h"

namespace {

constexpr int kColumns = 3;
constexpr int kGap = 8;
constexpr int kTextScale = 2;
constexpr int kLabelHeight = kGlyphHeight * kTextScale + 8;
constexpr uint8_t kBackground[3] = {24, 24, 24};
constexpr uint8_t kText[3] = {235, 235, 235};
constexpr uint8_t kBoxColour[3] = {255, 40, 40};

int64_t Score(const std::vector<LeakBox>& boxes) {
    int64_t s = 0;
    for (const LeakBox& b : boxes) s += b.edges;
    return s;
}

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
    void Text(const std::string& text, int x, int y) {
        DrawText(text, x, y, kTextScale, [&](int px, int py) { Put(px, py, kText); });
    }
};

}  // namespace

ContactSheet::ContactSheet(int tile_width) : tile_width_(tile_width) {}

ContactSheet::~ContactSheet() { sws_freeContext(scaler_); }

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
        auto weakest = [&](auto&& eligible) {
            size_t found = tiles_.size();
            for (size_t i = 0; i < tiles_.size(); ++i)
                if (eligible(tiles_[i]) && (found == tiles_.size() || tiles_[i].score < tiles_[found].score)) found = i;
            return found;
        };
        if (per_stretch.count(stretch) == 0) {
            replace = weakest([&](const Tile& t) { return per_stretch[t.stretch] > 1; });
            if (replace == tiles_.size()) replace = weakest([](const Tile&) { return true; });
        } else {
            replace = weakest([&](const Tile& t) { return t.stretch == stretch; });
        }
        if (replace == tiles_.size() || tiles_[replace].score >= score) return;
    } else {
        tiles_.emplace_back();
    }
    Tile& tile = tiles_[replace];
    tile.index = index;
    tile.seconds = seconds;
    tile.stretch = stretch;
    tile.score = score;
    Scale(frame, tile);
    // The boxes, grown by two pixels so the outline leaves the text visible.
    const double scale = static_cast<double>(tile.width) / frame->width;
    auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < tile.width && y < tile.height)
            std::memcpy(&tile.rgb[(static_cast<size_t>(y) * tile.width + x) * 3], kBoxColour, 3);
    };
    for (const LeakBox& b : boxes) {
        const int x0 = static_cast<int>((b.x - 2) * scale), y0 = static_cast<int>((b.y - 2) * scale);
        const int x1 = static_cast<int>((b.x + b.w + 2) * scale), y1 = static_cast<int>((b.y + b.h + 2) * scale);
        for (int t = 0; t < 2; ++t) {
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
}

void ContactSheet::Scale(const AVFrame* frame, Tile& tile) {
    tile.width = std::min(tile_width_, frame->width);
    tile.height = std::max(1, static_cast<int>(static_cast<int64_t>(frame->height) * tile.width / frame->width));
    tile.rgb.assign(static_cast<size_t>(tile.width) * tile.height * 3, 0);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, format, tile.width, tile.height,
                                   AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler_) throw Failure{"", "cannot set up the scaling of the contact sheet"};
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (d && !(d->flags & AV_PIX_FMT_FLAG_RGB)) {
        const bool full = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
                          format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
        const int* coefficients = sws_getCoefficients(frame->colorspace);
        int *inv_table = nullptr, *table = nullptr;
        int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
        sws_getColorspaceDetails(scaler_, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                                 &saturation);
        sws_setColorspaceDetails(scaler_, coefficients, full ? 1 : 0, table, 1, brightness, contrast, saturation);
    }
    uint8_t* dst[4] = {tile.rgb.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {tile.width * 3, 0, 0, 0};
    sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, dst, dst_stride);
}

void ContactSheet::Write(const std::string& file, const std::string& target) const {
    std::vector<const Tile*> order;
    for (const Tile& t : tiles_) order.push_back(&t);
    std::sort(order.begin(), order.end(), [](const Tile* a, const Tile* b) { return a->index < b->index; });

    int cell_w = TextWidth("NO VISIBLE NAMES FOUND", kTextScale), cell_h = 0;
    for (const Tile* t : order) {
        cell_w = std::max(cell_w, t->width);
        cell_h = std::max(cell_h, t->height);
    }
    const int columns = order.empty() ? 1 : std::min<int>(kColumns, static_cast<int>(order.size()));
    const int rows = order.empty() ? 0 : (static_cast<int>(order.size()) + kColumns - 1) / kColumns;
    const int header = kLabelHeight + kGap;
    Canvas canvas(kGap + columns * (cell_w + kGap), header + rows * (cell_h + kLabelHeight + kGap) + kGap);
    canvas.Text(order.empty() ? "NO VISIBLE NAMES FOUND" : "SUSPECTED NAMES", kGap, kGap);
    for (size_t i = 0; i < order.size(); ++i) {
        const Tile& t = *order[i];
        const int x0 = kGap + static_cast<int>(i % kColumns) * (cell_w + kGap);
        const int y0 = header + static_cast<int>(i / kColumns) * (cell_h + kLabelHeight + kGap);
        for (int y = 0; y < t.height; ++y)
            std::memcpy(&canvas.rgb[(static_cast<size_t>(y0 + y) * canvas.width + x0) * 3],
                        &t.rgb[static_cast<size_t>(y) * t.width * 3], static_cast<size_t>(t.width) * 3);
        canvas.Text(ClockTime(t.seconds) + "  FRAME " + std::to_string(t.index), x0, y0 + t.height + 4);
    }
    WritePng(file, target, canvas.rgb.data(), canvas.width * 3, canvas.width, canvas.height);
}
