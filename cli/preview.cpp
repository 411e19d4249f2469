#include "cli/preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "cli/detection_choice.h"
#include "cli/failure.h"
#include "cli/found_map.h"
#include "cli/frame_classes.h"
#include "cli/frame_converter.h"
#include "cli/frame_masker.h"
#include "cli/media_reader.h"
#include "cli/orientation.h"
#include "cli/output_file.h"
#include "cli/pixel_font.h"
#include "cli/png_file.h"
#include "cli/temporal_classes.h"
#include "masking/mark_codes.h"
#include "masking/settings.h"

namespace {

constexpr int kGap = 8;
constexpr int kTextScale = 2;
constexpr int kLine = kGlyphHeight * kTextScale + 8;
constexpr MapColour kPanelBackground{24, 24, 24};
constexpr MapColour kText{235, 235, 235};

struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
    uint8_t* Row(int y) { return rgb.data() + static_cast<size_t>(y) * width * 3; }
    void Put(int x, int y, MapColour c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = Row(y) + x * 3;
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    void Fill(int x0, int y0, int w, int h, MapColour c) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) Put(x, y, c);
    }
    void Text(const std::string& text, int x, int y, MapColour c) {
        DrawText(text, x, y, kTextScale, [&](int px, int py) { Put(px, py, c); });
    }
};

// Frames decoded around the one shown, for detection that counts the frames around it: up to
// `keep` of those just before it, oldest first, and the one read just after it, if any.
struct FramesAround {
    size_t keep = 0;
    std::deque<FramePtr> before;
    FramePtr after;

    // Keeps the frame `f` held as one before the frame shown (taking its reference).
    void KeepBefore(AVFrame* f) {
        if (keep == 0) return;
        FramePtr kept = NewFrame();
        av_frame_move_ref(kept.get(), f);
        before.push_back(std::move(kept));
        if (before.size() > keep) before.pop_front();
    }
};

// The frame shown at `seconds`: the last frame that starts at or before it. Returns its number
// counted from the first frame decoded.
int64_t DecodeAt(MediaReader& in, const Options& o, AVFrame* chosen, FramesAround& around) {
    FramePtr frame = NewFrame();
    if (o.at_frame) {
        while (in.frames_read() <= *o.at_frame) {
            if (!in.NextFrame(frame.get()))
                throw Failure{in.path(),
                              "has only " + std::to_string(in.frames_read()) + " frames; --frame counts from 0", 2};
            if (in.frames_read() <= *o.at_frame) {
                around.KeepBefore(frame.get());
                av_frame_unref(frame.get());
            }
        }
        av_frame_move_ref(chosen, frame.get());
        return *o.at_frame;
    }
    const double target = o.at_seconds.value_or(0.0);
    const AVStream* s = in.video_stream();
    const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    if (target > 0) in.SeekBefore(target);
    bool have = false;
    int64_t number = -1;
    while (in.NextFrame(frame.get())) {
        const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const double t = ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts - start) * av_q2d(s->time_base);
        if (have && t > target + 1e-6) {
            around.after = NewFrame();
            av_frame_move_ref(around.after.get(), frame.get());
            return number;
        }
        if (have) around.KeepBefore(chosen);
        av_frame_unref(chosen);
        av_frame_move_ref(chosen, frame.get());
        have = true;
        ++number;
        if (t > target + 1e-6) return number;  // the target lies before the first frame
    }
    if (!have) throw Failure{in.path(), "holds no video frame at " + std::to_string(target) + " s", 2};
    return number;
}

// The classes of the frame shown with the name pixels found in the frames around it counted
// too (--temporal), as masking the whole clip gives them.
const uint8_t* ClassesWithFramesAround(MediaReader& in, const Options& o, const AVFrame* shown, FramesAround& around,
                                       TemporalClasses& temporal) {
    FrameClasses frame_classes(o.settings[LumaTolerance], o.settings[ChromaTolerance]);
    const auto push = [&](const AVFrame* f) {
        if (f->width != shown->width || f->height != shown->height)
            throw Failure{in.path(), "the frame size changes around the preview's frame; not supported"};
        temporal.Push(frame_classes.Classify(f));
    };
    for (const FramePtr& f : around.before) push(f.get());
    push(shown);
    int after = 0;
    if (around.after) {
        push(around.after.get());
        ++after;
    }
    FramePtr next = NewFrame();
    for (; after < o.temporal && in.NextFrame(next.get()); ++after) {
        push(next.get());
        av_frame_unref(next.get());
    }
    const uint8_t* merged = nullptr;
    for (size_t i = 0; i <= around.before.size(); ++i) merged = temporal.PopMerged();
    return merged;
}

}  // namespace

void WritePreview(const Options& o, bool announce) {
    MediaReader in(o.input);
    FramePtr frame = NewFrame();
    FramesAround around;
    around.keep = static_cast<size_t>(o.temporal);
    const int64_t frame_number = DecodeAt(in, o, frame.get(), around);
    const double seconds = [&] {
        const AVStream* s = in.video_stream();
        const int64_t ts = frame->best_effort_timestamp;
        const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts - start) * av_q2d(s->time_base);
    }();

    const DetectionChoice detection = ChooseDetection(o.detect, static_cast<AVPixelFormat>(frame->format));
    if (announce && !o.quiet) std::fprintf(stderr, "%s\n", detection.line.c_str());
    FrameClasses frame_classes(o.settings[LumaTolerance], o.settings[ChromaTolerance]);
    TemporalClasses temporal(frame->width, frame->height, o.temporal);
    const uint8_t* stored_classes = !detection.subsampled ? nullptr
                                    : o.temporal > 0 ? ClassesWithFramesAround(in, o, frame.get(), around, temporal)
                                                     : frame_classes.Classify(frame.get());

    // The frame as the viewer sees it (turned by the stream's display matrix), converted as the
    // masked output converts it.
    FrameConverter converter(frame->width, frame->height, AV_PIX_FMT_YUV444P, ColourTags{});
    converter.ToRgb(frame.get());
    const Orientation orientation(in.display_matrix(), frame->width, frame->height);
    const int w = orientation.displayed_width(), h = orientation.displayed_height();
    const int stride = w * 3;
    std::vector<uint8_t> original(static_cast<size_t>(stride) * h);
    std::vector<uint8_t> turned_classes;
    const uint8_t* classes = stored_classes;
    if (orientation.identity()) {
        for (int y = 0; y < h; ++y)
            std::memcpy(original.data() + static_cast<size_t>(y) * stride,
                        converter.rgb() + static_cast<size_t>(y) * converter.rgb_stride(), static_cast<size_t>(stride));
    } else {
        orientation.ToDisplayed(converter.rgb(), converter.rgb_stride(), original.data(), stride);
        if (stored_classes) {
            turned_classes.resize(static_cast<size_t>(w) * h);
            orientation.ToDisplayed(stored_classes, frame->width, turned_classes.data(), w, 1);
            classes = turned_classes.data();
        }
    }
    std::vector<uint8_t> masked = original;
    FrameMasker masker(w, h, o.settings);
    FoundCodes codes;
    if (classes) {
        masker.ConvertRows(masked.data(), stride, 0, h);
        masker.MaskConvertedOnClasses(masked.data(), stride, classes, &codes);
    } else {
        masker.Mask(masked.data(), stride, &codes);
    }

    // Legend entries flow onto as many lines as the width needs.
    const std::span<const LegendEntry> entries = FoundLegend();
    const int canvas_w = 3 * w + 4 * kGap;
    std::vector<std::pair<int, int>> places;
    int lx = kGap, ly = 0;
    for (const LegendEntry& e : entries) {
        const int entry_w = 14 + 6 + TextWidth(e.label, kTextScale) + 3 * kGap;
        if (lx > kGap && lx + entry_w > canvas_w) {
            lx = kGap;
            ly += kLine;
        }
        places.emplace_back(lx, ly);
        lx += entry_w;
    }
    const int legend_h = ly + kLine;
    const int title_h = kLine + kLine;
    Canvas canvas(canvas_w, title_h + h + kGap + legend_h + kLine);
    canvas.Fill(0, 0, canvas.width, canvas.height, kPanelBackground);

    const char* titles[] = {"original", "masked", "found"};
    for (int panel = 0; panel < 3; ++panel) {
        const int x0 = kGap + panel * (w + kGap);
        canvas.Text(titles[panel], x0, kLine + 4, kText);
        const uint8_t* source = panel == 0 ? original.data() : masked.data();
        for (int y = 0; y < h; ++y) {
            uint8_t* dst = canvas.Row(title_h + y) + x0 * 3;
            if (panel < 2) std::memcpy(dst, source + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(w) * 3);
        }
        if (panel == 2)
            DrawFoundMap(codes, original.data(), stride, w, h, masker.settings(), canvas.Row(title_h) + x0 * 3,
                         canvas.width * 3);
    }

    char heading[256];
    const int32_t* s = o.settings.data();
    std::snprintf(heading, sizeof heading, "frame %lld at %.3f s   settings %d,%d,%d,%d,%d,%d,%d,%d,%d",
                  static_cast<long long>(frame_number), seconds, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    if (!o.at_frame && o.at_seconds) {
        // After a seek the frame count is not the frame's number; show the time alone.
        std::snprintf(heading, sizeof heading, "frame at %.3f s   settings %d,%d,%d,%d,%d,%d,%d,%d,%d", seconds, s[0],
                      s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    }
    canvas.Text(heading, kGap, 4, kText);

    const int legend_y = title_h + h + kGap;
    for (size_t i = 0; i < places.size(); ++i) {
        const auto [ex, ey] = places[i];
        canvas.Fill(ex, legend_y + ey, 14, 14, entries[i].colour);
        canvas.Text(entries[i].label, ex + 20, legend_y + ey + 1, kText);
    }

    PendingOutput pending(o.preview);
    WritePng(pending.temp_path(), o.preview, canvas.rgb.data(), canvas.width * 3, canvas.width, canvas.height);
    pending.Commit();
}
