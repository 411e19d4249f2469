// What the page's script calls in the WebAssembly module: the trackbar table from the filter's
// own descriptor, one frame of the browser's RGBA pixels (and, for a video frame, its planes as
// the browser decoded them) through the filter with the detection the command would choose, the
// map of what was found, the leak check on the frame (the command's, by the learned
// detector), and the smallest tolerances that cover a name (by the key-colour edges of its text). The script owns no filter logic; it moves pixels and draws.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "masking/filter_proc.h"
#include "masking/frame_checks.h"
#include "masking/kernels.h"
#include "masking/settings.h"
#include "names/found_map.h"
#include "names/frame_masker.h"
#include "names/leak_detector.h"
#include "names/leak_keys.h"
#include "names/name_suspects.h"
#include "names/plane_views.h"
#include "names/temporal_classes.h"
#include "plugin/filter_entry.h"
#include "web/check_planes.h"
#include "web/page_detection.h"

namespace {

// The largest frame the page takes: the filter's own limit on each side, and a pixel count whose
// buffers (about 50 bytes a pixel) stay well inside the browser's memory for a page.
constexpr int64_t kMaxPixels = int64_t{3840} * 2160 * 2;

// A frame loaded in the page, with everything the views and the check need.
struct PageFrame {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;  // as the browser decoded it; the script writes it
    std::vector<uint8_t> original_rgb, masked_rgb, found_rgb;
    std::vector<uint8_t> masked_rgba, found_rgba;
    std::optional<FrameMasker> masker;  // holds the frame's YC pixels once loaded
    PageDetection detection;            // the frame's decoded planes, when the script gave them
    bool subsampled = false;            // whether the last mask detected on the planes
    bool loaded = false;
    bool found_drawn = false;  // whether found_rgba shows the last mask
    FoundCodes codes;
    CheckPlanes planes;
    std::vector<int32_t> boxes;       // x, y, w, h of each box the last check found
    std::vector<size_t> name;         // the pixels of the name the last cover looked at, as y * w + x
    std::vector<PixelYC> filter_out;  // the result of orvane_frame_filter
};

SettingArray DefaultSettings() {
    SettingArray s{};
    std::copy(GetFilterTable()->setting_defaults, GetFilterTable()->setting_defaults + SettingCount, s.begin());
    return s;
}

SettingArray ReadSettings(const int32_t* values) {
    SettingArray s{};
    std::copy(values, values + SettingCount, s.begin());
    return s;
}

void RgbaToRgb(const uint8_t* rgba, uint8_t* rgb, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = rgba[4 * i];
        rgb[3 * i + 1] = rgba[4 * i + 1];
        rgb[3 * i + 2] = rgba[4 * i + 2];
    }
}

// RGB24 into RGBA, alpha from `alpha_from` (the picture's own: the filter never paints alpha).
void RgbToRgba(const uint8_t* rgb, const uint8_t* alpha_from, uint8_t* rgba, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        rgba[4 * i] = rgb[3 * i];
        rgba[4 * i + 1] = rgb[3 * i + 1];
        rgba[4 * i + 2] = rgb[3 * i + 2];
        rgba[4 * i + 3] = alpha_from[4 * i + 3];
    }
}

LeakDetector& Detector() {
    // The page's planes are full-range BT.601, like those the tool makes of RGB input.
    static const LeakKeys keys(PlaneColours{kCheckPlanesColourSpace, true});
    static LeakDetector detector(keys);
    return detector;
}

// The check's verdict, the command's: the learned detector on the page's planes (full-range BT.601
// 4:4:4), with the command's rule.
NameSuspects& Suspects() {
    static NameSuspects suspects;
    return suspects;
}

BandWorkers& OneThread() {
    static BandWorkers workers(1);
    return workers;
}

bool Covered(uint8_t code) { return code == MarkBlur || code == MarkFill1 || code == MarkFill2; }

// Pixel (x, y) of a name, as a map cell's index y * w + x.
using NamePixels = std::vector<size_t>;

// Whether the filter, at the given settings, paints every one of the name's pixels.
bool CoversName(const PixelYC* yc, int32_t w, int32_t h, const SettingArray& settings, const NamePixels& name,
                std::vector<PixelYC>& temp, std::vector<uint8_t>& mark_block, std::vector<uint8_t>& flag_block) {
    FrameInfo frame{};
    frame.edit_image = const_cast<PixelYC*>(yc);  // the passes read the edit image only
    frame.temp_image = temp.data();
    frame.w = frame.max_w = w;
    frame.h = frame.max_h = h;
    const MapLayout layout = LayoutWorkMaps(w, h);
    mark_block.resize(layout.mark_bytes);
    flag_block.resize(layout.flag_bytes);
    ClearWorkMaps(layout, mark_block.data(), flag_block.data(), w, h);
    const WorkMaps maps = MapsAtOrigin(layout, mark_block.data(), flag_block.data(), w);
    RunPasses(frame, settings.data(), Tolerances{settings[LumaTolerance], settings[ChromaTolerance]}, maps);
    const WorkMaps view = PaintView(maps);
    for (const size_t at : name)
        if (!Covered(view.Cell(static_cast<int32_t>(at % static_cast<size_t>(w)),
                               static_cast<int32_t>(at / static_cast<size_t>(w)))))
            return false;
    return true;
}

// The smallest value of setting `which` (from its current value up to `maximum`) at which the name
// is covered; with `both`, LumaTolerance and ChromaTolerance raised together. -1 if none is.
int32_t SmallestCovering(const PixelYC* yc, int32_t w, int32_t h, SettingArray settings, const NamePixels& name,
                         Setting which, bool both, int32_t maximum) {
    std::vector<PixelYC> temp(static_cast<size_t>(w) * h);
    std::vector<uint8_t> marks, flags;
    auto covers = [&](int32_t value) {
        SettingArray s = settings;
        s[which] = value;
        if (both) s[LumaTolerance] = s[ChromaTolerance] = value;
        return CoversName(yc, w, h, s, name, temp, marks, flags);
    };
    // A wider tolerance matches every colour a narrower one does, and more hits never uncover a
    // cell: coverage only grows with the value, so a bisection finds the smallest.
    int32_t low = both ? std::min(settings[LumaTolerance], settings[ChromaTolerance]) : settings[which];
    low = std::max(low, 0);
    if (covers(low)) return low;
    if (!covers(maximum)) return -1;
    int32_t high = maximum;
    while (high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        (covers(mid) ? high : low) = mid;
    }
    return high;
}

}  // namespace

extern "C" {

// The nine settings as the host shows them: labels are code-page-932 bytes.
EMSCRIPTEN_KEEPALIVE int32_t orvane_setting_count() { return GetFilterTable()->setting_count; }
EMSCRIPTEN_KEEPALIVE const char* orvane_setting_label(int32_t i) { return GetFilterTable()->setting_labels[i]; }
EMSCRIPTEN_KEEPALIVE int32_t orvane_setting_default(int32_t i) { return GetFilterTable()->setting_defaults[i]; }
EMSCRIPTEN_KEEPALIVE int32_t orvane_setting_minimum(int32_t i) { return GetFilterTable()->setting_minima[i]; }
EMSCRIPTEN_KEEPALIVE int32_t orvane_setting_maximum(int32_t i) { return GetFilterTable()->setting_maxima[i]; }
EMSCRIPTEN_KEEPALIVE const char* orvane_information() { return GetFilterTable()->information; }

// The legend of the map of what was found, as the tool's preview shows it.
EMSCRIPTEN_KEEPALIVE int32_t orvane_legend_count() { return static_cast<int32_t>(FoundLegend().size()); }
EMSCRIPTEN_KEEPALIVE const char* orvane_legend_label(int32_t i) { return FoundLegend()[i].label; }
EMSCRIPTEN_KEEPALIVE int32_t orvane_legend_colour(int32_t i) {
    const MapColour c = FoundLegend()[i].colour;
    return c.r << 16 | c.g << 8 | c.b;
}

// The kernel set the filter runs here.
EMSCRIPTEN_KEEPALIVE const char* orvane_kernels() { return BestKernels().name; }

// 0 when a w x h frame can be taken, 1 when a side exceeds the filter's limit, 2 when the frame
// is too large for the page, 3 when it has no pixels.
EMSCRIPTEN_KEEPALIVE int32_t orvane_frame_refusal(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return 3;
    if (w > kMaxFrameSide || h > kMaxFrameSide) return 1;
    if (int64_t{w} * h > kMaxPixels) return 2;
    return 0;
}

// A frame of w x h pixels, or null when orvane_frame_refusal refuses it.
EMSCRIPTEN_KEEPALIVE PageFrame* orvane_frame_new(int32_t w, int32_t h) {
    if (orvane_frame_refusal(w, h) != 0) return nullptr;
    const size_t pixels = static_cast<size_t>(w) * h;
    auto* f = new PageFrame;
    f->w = w;
    f->h = h;
    f->rgba.resize(4 * pixels);
    f->original_rgb.resize(3 * pixels);
    f->masked_rgb.resize(3 * pixels);
    f->found_rgb.resize(3 * pixels);
    f->masked_rgba.resize(4 * pixels);
    f->found_rgba.resize(4 * pixels);
    f->masker.emplace(w, h, DefaultSettings());
    return f;
}
EMSCRIPTEN_KEEPALIVE void orvane_frame_free(PageFrame* f) { delete f; }
// Where the script writes the frame's RGBA pixels, row by row.
EMSCRIPTEN_KEEPALIVE uint8_t* orvane_frame_rgba(PageFrame* f) { return f->rgba.data(); }
EMSCRIPTEN_KEEPALIVE uint8_t* orvane_frame_masked(PageFrame* f) { return f->masked_rgba.data(); }

// Takes the RGBA pixels the script wrote as the frame's original, and converts it to the host's YC
// pixels once: settings that change mask the same conversion.
EMSCRIPTEN_KEEPALIVE void orvane_frame_loaded(PageFrame* f) {
    RgbaToRgb(f->rgba.data(), f->original_rgb.data(), static_cast<size_t>(f->w) * f->h);
    f->masker->ConvertRows(f->original_rgb.data(), 3 * f->w, 0, f->h);
    f->detection.Forget();
    f->loaded = true;
    f->found_drawn = false;
}

// Where the script writes the frame's planes as the browser decoded them, once the frame is loaded:
// 8-bit Y, then Cb, then Cr, each plane's rows its width apart, chroma shifted right by shift_x
// and shift_y (0 or 1: 4:4:4, 4:2:2, 4:2:0). Null for other layouts.
EMSCRIPTEN_KEEPALIVE uint8_t* orvane_frame_planes(PageFrame* f, int32_t shift_x, int32_t shift_y) {
    return f->detection.PlanesFor(f->w, f->h, shift_x, shift_y);
}
// The planes are written; `colour_space` is the matrix by AVColorSpace's numbers (2 when unknown),
// `full_range` 1 for full-range samples.
EMSCRIPTEN_KEEPALIVE void orvane_frame_planes_written(PageFrame* f, int32_t colour_space, int32_t full_range) {
    f->detection.PlanesWritten(colour_space, full_range != 0);
}

// The frames around the frame, for the window of frames that subsampled detection counts in, as
// the command's --temporal at its default: `before` of them before the frame, then those after it,
// earliest first, each written where orvane_frame_around_planes says (laid out as
// orvane_frame_planes lays out the frame's own, after them) and told by
// orvane_frame_around_written. orvane_frames_around is how many on each side count.
EMSCRIPTEN_KEEPALIVE int32_t orvane_frames_around() { return kDefaultFramesAround; }
EMSCRIPTEN_KEEPALIVE void orvane_frame_around(PageFrame* f, int32_t before) { f->detection.ExpectAround(before); }
EMSCRIPTEN_KEEPALIVE uint8_t* orvane_frame_around_planes(PageFrame* f, int32_t shift_x, int32_t shift_y) {
    return f->detection.AroundPlanesFor(shift_x, shift_y);
}
EMSCRIPTEN_KEEPALIVE void orvane_frame_around_written(PageFrame* f, int32_t colour_space, int32_t full_range) {
    f->detection.AroundWritten(colour_space, full_range != 0);
}

// Masks the frame with the nine settings and `detect` (0 auto, 1 exact, 2 subsampled), as
// `orvane --detect` masks it: the host's YC pixels (made with its formula when the frame was
// loaded) through the filter's passes, with exact detection on those pixels or subsampled
// detection on the planes, and back at the changed pixels only. Fills the masked view; returns
// the number of changed pixels.
EMSCRIPTEN_KEEPALIVE int32_t orvane_frame_mask(PageFrame* f, const int32_t* settings, int32_t detect) {
    if (!f->loaded) return 0;
    f->masker->SetSettings(ReadSettings(settings));
    const size_t pixels = static_cast<size_t>(f->w) * f->h;
    std::memcpy(f->masked_rgb.data(), f->original_rgb.data(), 3 * pixels);
    const DetectRequest request = detect == 1   ? DetectRequest::Exact
                                  : detect == 2 ? DetectRequest::Subsampled
                                                : DetectRequest::Auto;
    f->subsampled = f->detection.Subsampled(request);
    const int64_t changed =
        f->subsampled ? f->detection.MaskSubsampled(*f->masker, f->original_rgb.data(), f->masked_rgb.data(), &f->codes)
                      : f->masker->MaskConverted(f->masked_rgb.data(), 3 * f->w, &f->codes);
    RgbToRgba(f->masked_rgb.data(), f->rgba.data(), f->masked_rgba.data(), pixels);
    f->found_drawn = false;
    return static_cast<int32_t>(changed);
}
// 1 when the last mask detected on planes (subsampled detection), 0 when by the exact key test.
EMSCRIPTEN_KEEPALIVE int32_t orvane_frame_subsampled(PageFrame* f) { return f->subsampled ? 1 : 0; }

// The map of what the last mask found, drawn when first asked for.
EMSCRIPTEN_KEEPALIVE uint8_t* orvane_frame_found(PageFrame* f) {
    if (!f->found_drawn && f->codes.found.size() == static_cast<size_t>(f->w) * f->h) {
        DrawFoundMap(f->codes, f->original_rgb.data(), 3 * f->w, f->w, f->h, f->masker->settings(), f->found_rgb.data(),
                     3 * f->w);
        RgbToRgba(f->found_rgb.data(), f->rgba.data(), f->found_rgba.data(), static_cast<size_t>(f->w) * f->h);
        f->found_drawn = true;
    }
    return f->found_rgba.data();
}

// FilterProc alone on the frame's YC pixels as orvane_frame_mask last converted them, with the
// settings it used, the best kernels or (`plain`) the plain ones. For measuring; returns
// FilterProc's value.
EMSCRIPTEN_KEEPALIVE int32_t orvane_frame_filter(PageFrame* f, int32_t plain) {
    if (!f->loaded) return 0;
    f->filter_out.resize(static_cast<size_t>(f->w) * f->h);
    FilterInstance instance = *GetFilterTable();
    int32_t values[SettingCount];
    std::copy(f->masker->settings(), f->masker->settings() + SettingCount, values);
    instance.setting_values = values;
    FrameInfo frame{};
    frame.edit_image = const_cast<PixelYC*>(f->masker->input_yc());  // FilterProc reads it only
    frame.temp_image = f->filter_out.data();
    frame.w = frame.max_w = f->w;
    frame.h = frame.max_h = f->h;
    return plain ? FilterProcWith(&instance, &frame, HeapAllocator(), PlainKernels())
                 : FilterProcWith(&instance, &frame, HeapAllocator());
}

// The leak check of `orvane check` on the frame as loaded. Returns the number of boxes;
// orvane_frame_boxes holds x, y, w, h of each.
EMSCRIPTEN_KEEPALIVE int32_t orvane_frame_check(PageFrame* f) {
    const NamePlanes in = NamePlanesOf(f->planes.From(f->original_rgb.data(), f->w, f->h), kBt601Full);
    NameSuspects& suspects = Suspects();
    f->boxes.clear();
    if (!suspects.Find(in, OneThread())) return 0;
    const std::vector<LeakBox>& found = suspects.boxes();
    for (const LeakBox& b : found) f->boxes.insert(f->boxes.end(), {b.x, b.y, b.w, b.h});
    return static_cast<int32_t>(found.size());
}
EMSCRIPTEN_KEEPALIVE const int32_t* orvane_frame_boxes(PageFrame* f) { return f->boxes.data(); }

// The smallest tolerances at which the filter, with the other settings as given, paints every
// pixel of the name in the box: the letter and outline samples of the text edges the leak check
// counts there. out[0] LumaTolerance with ChromaTolerance as given, out[1] ChromaTolerance with
// LumaTolerance as given, out[2] both at one value; -1 where no value within the trackbar's range
// does, or (all three) when the box holds no text edge. Needs orvane_frame_mask first.
EMSCRIPTEN_KEEPALIVE void orvane_frame_cover(PageFrame* f, const int32_t* settings, int32_t x, int32_t y, int32_t w,
                                             int32_t h, int32_t* out) {
    std::fill(out, out + 3, -1);
    f->name.clear();
    if (!f->loaded) return;
    LeakDetector& detector = Detector();
    detector.Find(f->planes.From(f->original_rgb.data(), f->w, f->h));
    NamePixels& name = f->name;
    name.clear();
    auto inside = [&](int32_t px, int32_t py) { return px >= x && py >= y && px < x + w && py < y + h; };
    for (const TextEdge& e : detector.text_edges()) {
        if (!inside(e.letter_x, e.letter_y) || !inside(e.outline_x, e.outline_y)) continue;
        name.push_back(static_cast<size_t>(e.letter_y) * f->w + e.letter_x);
        name.push_back(static_cast<size_t>(e.outline_y) * f->w + e.outline_x);
    }
    if (name.empty()) return;
    std::sort(name.begin(), name.end());
    name.erase(std::unique(name.begin(), name.end()), name.end());
    const SettingArray s = ReadSettings(settings);
    const PixelYC* yc = f->masker->input_yc();
    const FilterDescriptor* d = GetFilterTable();
    out[0] = SmallestCovering(yc, f->w, f->h, s, name, LumaTolerance, false, d->setting_maxima[LumaTolerance]);
    out[1] = SmallestCovering(yc, f->w, f->h, s, name, ChromaTolerance, false, d->setting_maxima[ChromaTolerance]);
    out[2] = SmallestCovering(yc, f->w, f->h, s, name, LumaTolerance, true,
                              std::min(d->setting_maxima[LumaTolerance], d->setting_maxima[ChromaTolerance]));
}

// The name's pixels of the last orvane_frame_cover, as y * w + x.
EMSCRIPTEN_KEEPALIVE int32_t orvane_frame_name_count(PageFrame* f) { return static_cast<int32_t>(f->name.size()); }
EMSCRIPTEN_KEEPALIVE const size_t* orvane_frame_name(PageFrame* f) { return f->name.data(); }

// FilterProc on the host's buffers as given: `edit` and `temp` of max_w x max_h pixels, a w x h
// frame, the nine settings; the best kernels or (`plain`) the plain ones. Returns FilterProc's
// value; the result is in `temp` (the two pointers are exchanged in the record only). For
// comparing the page's filter with the native module bit for bit.
EMSCRIPTEN_KEEPALIVE int32_t orvane_filter_proc(PixelYC* edit, PixelYC* temp, int32_t w, int32_t h, int32_t max_w,
                                                int32_t max_h, const int32_t* settings, int32_t plain) {
    FilterInstance instance = *GetFilterTable();
    int32_t values[SettingCount];
    std::copy(settings, settings + SettingCount, values);
    instance.setting_values = values;
    FrameInfo frame{};
    frame.edit_image = edit;
    frame.temp_image = temp;
    frame.w = w;
    frame.h = h;
    frame.max_w = max_w;
    frame.max_h = max_h;
    return plain ? FilterProcWith(&instance, &frame, HeapAllocator(), PlainKernels())
                 : FilterProcWith(&instance, &frame, HeapAllocator());
}

}  // extern "C"
