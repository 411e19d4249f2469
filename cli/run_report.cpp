/*
 * Turns a run's settings and per-frame pixel counts into the text shown on stderr at its end.
 * LayoutFor settles the positions in use, and the warnings are worked out from those settings, the
 * frame size and whether the output is lossless. Count measures one frame without touching the
 * totals; its result enters them only when it is passed to Add. Lines puts the warnings first and
 * the summary last, an order PrintRunReport relies on to tell them apart.
 */
#include "cli/run_report.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cli/media/ffmpeg.h"
#include "cli/system/files.h"
#include "masking/detection.h"
#include "masking/fill_colour.h"

namespace {

std::string Percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}

std::string FrameText(FrameSize f) { return "the " + FrameSizeText(f) + " frame"; }

// The band starts at column 0 and runs from its top row to the bottom of the frame, so only its
// top and its width are checked. A width equal to the frame's gives no warning.
void BandWarnings(const SettingArray& s, FrameSize f, std::vector<std::string>& lines) {
    const int32_t width = s[ChatX], top = s[ChatY];
    if (width == 0) return;  // no band asked for
    const std::string band =
        "the chat band (" + std::to_string(width) + " columns wide from row " + std::to_string(top) + ")";
    if (top >= f.height) {
        lines.push_back(band + " lies wholly below " + FrameText(f) + ": no chat is covered");
        return;
    }
    if (width > f.width)
        lines.push_back(band + " is wider than " + FrameText(f) + ": it covers every column of rows " +
                        std::to_string(top) + " to " + std::to_string(f.height - 1));
}

void StripWarnings(const SettingArray& s, FrameSize f, std::vector<std::string>& lines) {
    const int32_t left = s[NameFieldX], top = s[NameFieldY];
    const std::string strip = "the name strip (rows " + std::to_string(top) + " to " +
                              std::to_string(top + kNameStripRows - 1) + " from column " + std::to_string(left) + ")";
    // Returning here leaves top less than f.height, so the count of rows inside in the next
    // message is at least 1: 1080 - 1070 gives 10.
    if (left >= f.width || top >= f.height) {
        lines.push_back(strip + " lies wholly outside " + FrameText(f) +
                        ": names are found only where their letters touch an outline colour");
        return;
    }
    if (top + kNameStripRows > f.height)
        lines.push_back(strip + " reaches past the last row of " + FrameText(f) + ": only " +
                        std::to_string(f.height - top) + " of its " + std::to_string(kNameStripRows) +
                        " rows are inside");
}

}  // namespace

LayoutInUse LayoutFor(const Options& o, FrameSize displayed) {
    LayoutInUse layout;
    layout.frame = displayed;
    layout.settings = o.settings;
    if (o.layout_from) {
        layout.scaled_from = o.layout_from;
        layout.settings = ScaledLayout(o.settings, *o.layout_from, displayed);
    }
    return layout;
}

std::vector<std::string> LayoutWarnings(const LayoutInUse& layout) {
    std::vector<std::string> lines;
    const SettingArray defaults = DefaultSettingValues();
    bool some_default = false;
    // Compares values only, so a position given explicitly with its default value counts as a
    // default too. One such position is enough for the warning.
    for (int i = 0; i < SettingCount; ++i) some_default |= IsPosition(i) && layout.settings[i] == defaults[i];
    if (!layout.scaled_from && some_default && !(layout.frame == kDefaultLayout))
        lines.push_back("the frame is " + FrameSizeText(layout.frame) +
                        ", but the default positions are laid out for " + FrameSizeText(kDefaultLayout) +
                        "; --layout-from " + FrameSizeText(kDefaultLayout) + " scales them to this frame");
    BandWarnings(layout.settings, layout.frame, lines);
    StripWarnings(layout.settings, layout.frame, lines);
    return lines;
}

std::vector<std::string> BlurWarnings(const SettingArray& settings, FrameSize frame, bool lossless) {
    std::vector<std::string> lines;
    if (settings[Fill1] == Blur && lossless)
        lines.push_back(
            "the name blocks are blurred (--fill1 blur) into a file that keeps every sample: a block's blur is "
            "worked out from the rows 10 to 20 above and below it, where the rest of the name often lies, so the "
            "name can be computed back from this file; a solid fill (--fill1 darkblue, black, white or magenta) leaves "
            "nothing of it");
    if (settings[Fill2] == Blur && settings[ChatX] > 0 && settings[ChatY] < frame.height && frame.width > 0)
        lines.push_back(
            "the chat band is blurred (--fill2 blur): its blur takes each pixel from the rows 10 to 20 above and "
            "below it, inside the band, so text in the band shows through as blurred copies; a solid fill "
            "(--fill2 darkblue, the default) hides it");
    return lines;
}

std::string ByteCount(int64_t bytes) {
    char text[48];
    // The unit is chosen on the exact byte count, before rounding: 1,048,575 bytes still prints as
    // 1024 KiB, and one byte more as 1.0 MiB.
    if (bytes < 1024) std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.0f KiB", static_cast<double>(bytes) / 1024);
    else if (bytes < int64_t{1024} * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    else std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1024 * 1024 * 1024));
    return text;
}

RunReport::FrameCount RunReport::Count(const ChangedPixels& c) const {
    // Clamped to the frame, so that a band starting below it matches no row and one wider than it
    // ends at the last column.
    const int32_t band_top = std::min(layout_.settings[ChatY], c.height);
    const int32_t band_width = std::min(layout_.settings[ChatX], c.width);
    int64_t changed = 0, outside_band = 0;
    for (int32_t y = c.first_row; y < c.end_row; ++y) {
        const ColumnSpan span = c.spans[y];
        const uint8_t* row = c.map + static_cast<size_t>(y) * c.width;
        const int32_t band_end = y >= band_top ? band_width : 0;
        // Two plain sums, which the compiler vectorises, rather than one with a test a pixel.
        const auto sum = [row](int32_t from, int32_t to) {
            // Adds the map's bytes as they stand, so the result is a pixel count only while
            // changed pixels are stored as 1 and the others as 0.
            uint32_t n = 0;
            for (int32_t x = from; x < to; ++x) n += row[x];
            return int64_t{n};
        };
        changed += sum(span.first, span.end);
        // Starts at whichever lies further right, the span or the band's edge. With a span of
        // columns 100 to 399 and a band 300 wide, the first sum covers the whole span and this one
        // only columns 300 to 399. A span that ends inside the band adds nothing.
        outside_band += sum(std::max(span.first, band_end), span.end);
    }
    return FrameCount{changed, outside_band, static_cast<double>(c.width) * c.height};
}

void RunReport::Add(const FrameCount& count) {
    const double share = count.pixels > 0 ? static_cast<double>(count.changed) / count.pixels : 0.0;
    ++frames_;
    // A frame painted only inside the band does not count as one with names.
    frames_with_names_ += count.outside_band > 0;
    // Shares are added frame by frame, so each frame weighs the same in the average: shares of 2%
    // and 4% give 3%.
    share_sum_ += share;
    largest_share_ = std::max(largest_share_, share);
}

double RunReport::average_share() const { return frames_ > 0 ? share_sum_ / static_cast<double>(frames_) : 0.0; }

std::vector<std::string> RunReport::Lines(const std::string& output, int64_t output_bytes) const {
    std::vector<std::string> lines = LayoutWarnings(layout_);
    for (std::string& line : BlurWarnings(layout_.settings, layout_.frame, lossless_)) lines.push_back(std::move(line));
    const std::string frames = std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames");
    if (frames_ > 0 && frames_with_names_ == 0)
        lines.push_back("no name was found in " + (frames_ == 1 ? std::string("the frame") : "any of the " + frames) +
                        "; check the name strip and the tolerances with --preview");
    lines.push_back("wrote " + output + " (" + ByteCount(output_bytes) + "): " + frames + ", names found in " +
                    std::to_string(frames_with_names_) + "; painted " + Percent(average_share()) +
                    " of the frame on average, " + Percent(largest_share_) + " at most");
    return lines;
}

MessageLevel MessagesShown(const Options& o) {
    if (!o.quiet) return {};
    // With quiet set and no log level chosen, AV_LOG_QUIET lies below both thresholds and nothing
    // is shown. FFmpeg's levels grow with detail, so AV_LOG_WARNING shows the warnings but not the
    // summary.
    const int level = o.choice.log_level.value_or(AV_LOG_QUIET);
    return MessageLevel{level >= AV_LOG_WARNING, level >= AV_LOG_INFO};
}

void PrintRunReport(const RunReport& report, const std::string& output, MessageLevel shown) {
    // A file's size is what it holds; after the trailer, the writer's count may lie before the end.
    FileFacts st;
    // Standard output is not looked up as a file, so its size is the writer's count, or 0 when
    // there is none.
    const int64_t bytes = output != "-" && LookUpFile(output, &st) ? st.size : report.written().value_or(0);
    const std::vector<std::string> lines = report.Lines(output == "-" ? "standard output" : output, bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        const bool warning = i + 1 < lines.size();
        if (warning ? shown.warnings : shown.summary)
            std::fprintf(stderr, "orvane: %s%s\n", warning ? "warning: " : "", lines[i].c_str());
    }
}
