/*
 * Draws one frame of the input three times side by side (original, masked and found) with a
 * heading, a legend and a note on pending blocks, and saves it as a PNG. For subsampled formats
 * the pixel classes are worked out on the stored frame, optionally merged with those of nearby
 * frames, then turned along with the picture; other formats are masked from RGB alone. The
 * masker's codes feed both the found map and the pending note. Text is laid out before the canvas
 * is made, because the number of lines sets its height.
 */
#include "cli/preview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cli/detection_choice.h"
#include "cli/frame_classes.h"
#include "cli/media/failure.h"
#include "cli/media/frame_converter.h"
#include "cli/media/media_reader.h"
#include "cli/media/orientation.h"
#include "cli/media/output_file.h"
#include "cli/media/png_file.h"
#include "cli/panel_shrink.h"
#include "cli/pending_note.h"
#include "cli/pixel_font.h"
#include "cli/preview_frame.h"
#include "cli/run_report.h"
#include "masking/mark_codes.h"
#include "masking/settings.h"
#include "names/found_map.h"
#include "names/frame_masker.h"
#include "names/hit_clusters.h"
#include "names/temporal_classes.h"

namespace {

constexpr int kGap = 8;
constexpr int kTextScale = 2;
// 7 * 2 + 8 = 22 pixels: the height of a letter and the space between lines.
constexpr int kLine = kGlyphHeight * kTextScale + 8;
constexpr MapColour kPanelBackground{24, 24, 24};
constexpr MapColour kText{235, 235, 235};

// Packed RGB24, so a row is width * 3 bytes with no padding; WritePreview passes that stride to
// WritePng.
struct Canvas {
    int width, height;
    std::vector<uint8_t> rgb;
    // The cast comes first so that the product is computed in size_t and not in int.
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
    uint8_t* Row(int y) { return rgb.data() + static_cast<size_t>(y) * width * 3; }
    void Put(int x, int y, MapColour c) {
        // Clipping here lets Fill and Text run past the edge, so a label too long for a narrow
        // canvas is cut off.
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

// The text of `parts` on as many lines as `width` needs, parts joined by three spaces.
std::vector<std::string> Flowed(const std::vector<std::string>& parts, int width) {
    std::vector<std::string> lines;
    for (const std::string& part : parts) {
        // A part is not split: one wider than `width` gets a line to itself and runs over.
        if (!lines.empty() && TextWidth(lines.back() + "   " + part, kTextScale) <= width) lines.back() += "   " + part;
        else lines.push_back(part);
    }
    return lines;
}

// Flat r, g, b triples as ShrinkPanel takes them; the order of the arguments is the order of
// precedence.
std::vector<uint8_t> MarkColours(std::initializer_list<MapColour> colours) {
    std::vector<uint8_t> bytes;
    bytes.reserve(colours.size() * 3);
    for (const MapColour& c : colours) {
        bytes.push_back(c.r);
        bytes.push_back(c.g);
        bytes.push_back(c.b);
    }
    return bytes;
}

// The classes of the frame shown with the name pixels found in the frames around it counted
// too (--temporal), as masking the whole clip gives them: the frames from N before it to N after
// it, read again from the file. Null when the frame's number is unknown (a seek by time in a
// stream whose timestamps do not number its frames).
const uint8_t* ClassesWithFramesAround(const Options& o, const PreviewFrame& shown, FrameClasses& classes,
                                       TemporalClasses& temporal) {
    if (shown.number < 0) return nullptr;
    // A copy, so that the search position changes and the other options stay the same.
    Options from = o;
    // Cut off at the start of the clip: frame 2 with --temporal 5 begins at frame 0.
    const int64_t first = std::max<int64_t>(0, shown.number - o.temporal);
    from.at_frame = first;
    // Cleared so that the frame number alone picks the frame.
    from.at_seconds.reset();
    // A second search with a reader of its own, because the frames before the shown one must be
    // read again.
    const PreviewFrame start = FindPreviewFrame(o.input, from);
    const auto push = [&](const AVFrame* f) {
        // `temporal` was made for the shown frame's size, so classes of another size cannot be
        // merged in it.
        if (f->width != shown.frame->width || f->height != shown.frame->height)
            throw Failure{o.input, "the frame size changes around the preview's frame; not supported"};
        temporal.Push(classes.Classify(f));
    };
    push(start.frame.get());
    FramePtr next = NewFrame();
    // Near the end of the clip NextFrame stops the loop early, and the merge uses the frames there
    // are.
    for (int64_t n = first + 1; n <= shown.number + o.temporal && start.reader->NextFrame(next.get()); ++n) {
        push(next.get());
        av_frame_unref(next.get());
    }
    const uint8_t* merged = nullptr;
    // Results come out in the order pushed, so the earlier ones are popped and dropped. For frame
    // 10 with --temporal 2, frames 8 to 12 are pushed and 8, 9 and 10 popped; the last is the one
    // wanted.
    for (int64_t n = first; n <= shown.number; ++n) merged = temporal.PopMerged();
    return merged;
}

}  // namespace

// `announce` controls the detection line and the layout warnings; the pending note is printed
// without it too. Failures from reading, masking or writing pass through to the caller.
void WritePreview(const Options& o, bool announce) {
    const PreviewFrame chosen = FindPreviewFrame(o.input, o);
    const MediaReader& in = *chosen.reader;
    const FramePtr& frame = chosen.frame;
    const double seconds = chosen.seconds;

    const DetectionChoice detection = ChooseDetection(o.detect, static_cast<AVPixelFormat>(frame->format));
    if (announce && !o.quiet) std::fprintf(stderr, "orvane: %s\n", detection.line.c_str());
    const Orientation orientation(in.display_matrix(), frame->width, frame->height);
    // Size as displayed, used for everything after the turn; a quarter turn makes 1080x1920 of a
    // stored 1920x1080. Stored data keeps frame->width and frame->height.
    const int w = orientation.displayed_width(), h = orientation.displayed_height();
    const LayoutInUse layout = LayoutFor(o, FrameSize{w, h});
    // The classes are worked out on the frame as stored; a turned frame's strip lies elsewhere.
    const KeyClassesArea key_area{StripArea::Of(layout.settings.data()), !orientation.identity()};
    FrameClasses frame_classes(o.settings[LumaTolerance], o.settings[ChromaTolerance],
                               detection.subsampled ? FrameThreads(o) : 1, detection.learned, key_area);
    // Lives out here because the classes that come back from the helper are used until masking is
    // done.
    TemporalClasses temporal(frame->width, frame->height, o.temporal);
    // Also null when the frame's number is unknown; the next statement then falls back on this
    // frame alone.
    const uint8_t* around =
        detection.subsampled && o.temporal > 0 ? ClassesWithFramesAround(o, chosen, frame_classes, temporal) : nullptr;
    // Null from here on means that masking works without classes.
    const uint8_t* stored_classes = !detection.subsampled ? nullptr
                                    : around              ? around
                                                          : frame_classes.Classify(frame.get());

    // The frame as the viewer sees it (turned by the stream's display matrix), converted as the
    // masked output converts it.
    FrameConverter converter(frame->width, frame->height, AV_PIX_FMT_YUV444P, ColourTags{});
    converter.ToRgb(frame.get());
    const int stride = w * 3;
    std::vector<uint8_t> original(static_cast<size_t>(stride) * h);
    std::vector<uint8_t> turned_classes;
    const uint8_t* classes = stored_classes;
    if (orientation.identity()) {
        // Copied row by row because the converter's stride may differ from the packed one.
        for (int y = 0; y < h; ++y)
            std::memcpy(original.data() + static_cast<size_t>(y) * stride,
                        converter.rgb() + static_cast<size_t>(y) * converter.rgb_stride(), static_cast<size_t>(stride));
    } else {
        orientation.ToDisplayed(converter.rgb(), converter.rgb_stride(), original.data(), stride);
        if (stored_classes) {
            turned_classes.resize(static_cast<size_t>(w) * h);
            // One byte per pixel instead of three, turned the same way as the picture so that each
            // class still lies on its own pixel.
            orientation.ToDisplayed(stored_classes, frame->width, turned_classes.data(), w, 1);
            classes = turned_classes.data();
        }
    }
    // A copy, as masking works in place and the original is still needed for its panel and for the
    // found map.
    std::vector<uint8_t> masked = original;
    FrameMasker masker(w, h, layout.settings);
    FoundCodes codes;
    HitClusters clusters;
    if (classes) {
        // The whole height is converted before the classes are applied, since the next call works
        // on converted rows.
        masker.ConvertRows(masked.data(), stride, 0, h);
        masker.MaskConvertedOnClasses(
            masked.data(), stride,
            clusters.WithoutSmall(classes, w, h, StripArea::Of(layout.settings.data()), detection.least_cluster_hits()),
            &codes);
    } else {
        masker.Mask(masked.data(), stride, &codes);
    }

    // The found map at full size first: its marks are what a smaller panel must keep.
    std::vector<uint8_t> found(original.size());
    DrawFoundMap(codes, original.data(), stride, w, h, masker.settings(), found.data(), stride);
    const bool shrink = o.preview_scale < 1.0;
    // A scale of 1 or more leaves the panels at full size; the preview is never enlarged.
    const int pw = shrink ? ShrunkSide(w, o.preview_scale) : w, ph = shrink ? ShrunkSide(h, o.preview_scale) : h;
    std::vector<uint8_t> panels[3];
    if (shrink) {
        panels[0] = ShrinkPanel(original.data(), stride, w, h, o.preview_scale).rgb;
        panels[1] = ShrinkPanel(masked.data(), stride, w, h, o.preview_scale).rgb;
        // Only this panel passes mark colours: its thin lines and single pixels would fade in the
        // average. The hit colour comes first and wins over the outlines.
        panels[2] = ShrinkPanel(found.data(), stride, w, h, o.preview_scale,
                                MarkColours({kHitColour, kNameStripOutline, kChatBandOutline}))
                        .rgb;
    }
    const int pstride = pw * 3;
    // Plain pointers into the buffers above, which spares a copy at full size; the buffers must
    // stay unchanged until the panels are drawn.
    const uint8_t* panel_rows[3] = {shrink ? panels[0].data() : original.data(),
                                    shrink ? panels[1].data() : masked.data(),
                                    shrink ? panels[2].data() : found.data()};

    // Legend entries flow onto as many lines as the width needs.
    const std::span<const LegendEntry> entries = FoundLegend();
    // Three panels with a gap before, between and after them: 640 wide gives 3 * 640 + 4 * 8 =
    // 1952.
    const int canvas_w = 3 * pw + 4 * kGap;
    std::vector<std::pair<int, int>> places;
    // Positions count from the top of the legend, whose place on the canvas is not known yet.
    int lx = kGap, ly = 0;
    for (const LegendEntry& e : entries) {
        // The swatch (14), the space after it (6), the label, and 24 pixels before the next entry.
        const int entry_w = 14 + 6 + TextWidth(e.label, kTextScale) + 3 * kGap;
        // The first test keeps an entry wider than the canvas on its line instead of leaving an
        // empty one above it.
        if (lx > kGap && lx + entry_w > canvas_w) {
            lx = kGap;
            ly += kLine;
        }
        places.emplace_back(lx, ly);
        lx += entry_w;
    }

    // The heading: which frame, the settings with the positions as used, and how they were laid out.
    const int32_t* s = masker.settings();
    char text[160];
    std::vector<std::string> heading;
    if (chosen.number >= 0)
        std::snprintf(text, sizeof text, "frame %lld at %.3f s", static_cast<long long>(chosen.number), seconds);
    else std::snprintf(text, sizeof text, "frame at %.3f s", seconds);
    heading.push_back(text);
    std::snprintf(text, sizeof text, "settings %d,%d,%d,%d,%d,%d,%d,%d,%d", s[0], s[1], s[2], s[3], s[4], s[5], s[6],
                  s[7], s[8]);
    heading.push_back(text);
    if (layout.scaled_from)
        heading.push_back("positions scaled from " + FrameSizeText(*layout.scaled_from) + " to " +
                          FrameSizeText(layout.frame));
    if (shrink) {
        std::snprintf(text, sizeof text, "panels at %g of %dx%d", o.preview_scale, w, h);
        heading.push_back(text);
    }
    // Leaves a gap free on both sides.
    const std::vector<std::string> heading_lines = Flowed(heading, canvas_w - 2 * kGap);

    // A line of words under the legend for blocks that stay visible for want of a partner.
    const std::string pending_note =
        PendingNote(CountPendingGroups(codes.painted, w, h), s[Type], CountPartnerGroups(codes.painted, w, h, s[Type]));
    std::vector<std::string> note_lines;
    if (!pending_note.empty()) {
        std::vector<std::string> words;
        std::string word;
        // The added space ends the last word, which would otherwise be lost.
        for (char c : pending_note + " ") {
            // The word is cleared after the move because a moved-from string has no guaranteed
            // content.
            if (c != ' ') word += c;
            else if (!word.empty()) words.push_back(std::move(word)), word.clear();
        }
        for (const std::string& wd : words) {
            if (!note_lines.empty() && TextWidth(note_lines.back() + " " + wd, kTextScale) <= canvas_w - 2 * kGap)
                note_lines.back() += " " + wd;
            else note_lines.push_back(wd);
        }
    }

    // `ly` is the top of the last legend row, so one more line gives the full height.
    const int legend_h = ly + kLine;
    const int heading_h = kLine * static_cast<int>(heading_lines.size());
    const int title_h = heading_h + kLine;
    const int note_h = kLine * static_cast<int>(note_lines.size());
    // From top to bottom: heading, panel titles, panels, gap, legend, note, and one empty line as
    // a margin.
    Canvas canvas(canvas_w, title_h + ph + kGap + legend_h + note_h + kLine);
    canvas.Fill(0, 0, canvas.width, canvas.height, kPanelBackground);

    const char* titles[] = {"original", "masked", "found"};
    for (int panel = 0; panel < 3; ++panel) {
        // With panels 640 wide they start at 8, 656 and 1304.
        const int x0 = kGap + panel * (pw + kGap);
        canvas.Text(titles[panel], x0, heading_h + 4, kText);
        // memcpy skips the clipping in Put, so canvas_w and the height must keep room for pw and
        // ph as computed above.
        for (int y = 0; y < ph; ++y)
            std::memcpy(canvas.Row(title_h + y) + x0 * 3, panel_rows[panel] + static_cast<ptrdiff_t>(y) * pstride,
                        static_cast<size_t>(pstride));
    }
    for (size_t i = 0; i < heading_lines.size(); ++i)
        canvas.Text(heading_lines[i], kGap, 4 + kLine * static_cast<int>(i), kText);

    const int legend_y = title_h + ph + kGap;
    // places[i] was made from entries[i], so one index serves both.
    for (size_t i = 0; i < places.size(); ++i) {
        const auto [ex, ey] = places[i];
        canvas.Fill(ex, legend_y + ey, 14, 14, entries[i].colour);
        // 20 is the swatch plus its space, matching entry_w.
        canvas.Text(entries[i].label, ex + 20, legend_y + ey + 1, kText);
    }
    // In the colour of pending cells, tying the words to the map.
    for (size_t i = 0; i < note_lines.size(); ++i)
        canvas.Text(note_lines[i], kGap, legend_y + legend_h + kLine * static_cast<int>(i), kPendingColour);

    // If writing throws, the destructor removes the temporary file and an older preview stays in
    // place.
    PendingOutput pending(o.preview);
    // Writes under the temporary name, while errors give the name the user asked for.
    WritePng(pending.temp_path(), o.preview, canvas.rgb.data(), canvas.width * 3, canvas.width, canvas.height);
    pending.Commit();

    const MessageLevel shown = MessagesShown(o);
    // Printed after Commit, so a preview that could not be saved reports its failure without this
    // note.
    if (!pending_note.empty() && shown.warnings) std::fprintf(stderr, "orvane: %s\n", pending_note.c_str());
    // A run that also writes the output warns once, at its end.
    if (announce && shown.warnings)
        for (const std::string& line : LayoutWarnings(layout))
            std::fprintf(stderr, "orvane: warning: %s\n", line.c_str());
}
