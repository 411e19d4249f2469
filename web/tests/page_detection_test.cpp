// The page's masked view with subsampled detection against the command's masking of the same
// frame (the preview's steps: the frame's classes from its decoded planes, small clusters dropped,
// the filter's passes on the classes, over the frame converted to RGB as the command converts it),
// and which detection each choice of the page takes.
#include "web/page_detection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cli/frame_classes.h"
#include "cli/media/ffmpeg.h"
#include "cli/media/frame_converter.h"
#include "masking/key_colours.h"
#include "masking/settings.h"
#include "names/frame_masker.h"
#include "names/hit_clusters.h"
#include "names/temporal_classes.h"
#include "tests/cli/drawn_frames.h"

namespace {

const KeyColour kWhite = ConfirmKeys[0], kBlack = TriggerKeys[0];
const KeyColour kOrange = ConfirmKeys[3], kDarkBlue = TriggerKeys[1];

// Names in the key colours over grass, one of them in the name strip the settings place, and a
// letter too small to pass for a name, whose cluster of hits subsampled detection drops.
Picture Scene() {
    Picture p = Background(11);
    DrawName(p, "KAEDE", 6, 6, 2, kWhite, kBlack);
    DrawName(p, "ARIN", 84, 30, 2, kOrange, kDarkBlue);
    DrawName(p, "I", 40, 50, 1, kWhite, kBlack);
    return p;
}

SettingArray SettingsForScene() {
    // Pairing type 1, dark blue blocks, no chat band, the strip over the second name.
    return SettingArray{0, 0, 80, 28, 1, 2, 2, 140, 140};
}

// The decoded planes copied into the page's buffer, as the script copies a VideoFrame's.
void GivePlanes(PageDetection& page, const AVFrame* frame, int shift_x, int shift_y, int space, bool full) {
    const int w = frame->width, h = frame->height;
    const int cw = (w + (1 << shift_x) - 1) >> shift_x, ch = (h + (1 << shift_y) - 1) >> shift_y;
    uint8_t* at = page.PlanesFor(w, h, shift_x, shift_y);
    ASSERT_NE(at, nullptr);
    const int widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch};
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < heights[plane]; ++y)
            std::memcpy(at + static_cast<size_t>(y) * widths[plane],
                        frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane],
                        static_cast<size_t>(widths[plane]));
        at += static_cast<size_t>(widths[plane]) * heights[plane];
    }
    page.PlanesWritten(space, full);
}

struct Masked {
    std::vector<uint8_t> rgb;
    FoundCodes codes;
};

}  // namespace

TEST(PageDetection, SubsampledDetectionMasksAsTheCommandMasksTheFrame) {
    struct Case {
        const char* name;
        AVPixelFormat format;
        int space;
        bool full;
    };
    const Case cases[] = {
        {"4:2:0 BT.601", AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, false},
        {"4:2:0 BT.709", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false},
        {"4:2:0 BT.709 full range", AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, true},
        {"4:2:2 BT.601", AV_PIX_FMT_YUV422P, AVCOL_SPC_SMPTE170M, false},
        {"4:2:0 unknown matrix", AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, false},
    };
    const SettingArray settings = SettingsForScene();
    const StripArea strip = StripArea::Of(settings.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Planes decoded =
            Convert(Scene(), c.format, c.space == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_SMPTE170M : c.space, c.full);
        AVFrame* frame = decoded.frame.get();
        frame->colorspace = static_cast<AVColorSpace>(c.space);
        frame->color_range = c.full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        const int w = frame->width, h = frame->height, stride = 3 * w;
        FrameConverter converter(w, h, AV_PIX_FMT_YUV444P, ColourTags{});
        converter.ToRgb(frame);
        std::vector<uint8_t> original(static_cast<size_t>(stride) * h);
        for (int y = 0; y < h; ++y)
            std::memcpy(original.data() + static_cast<size_t>(y) * stride,
                        converter.rgb() + static_cast<ptrdiff_t>(y) * converter.rgb_stride(),
                        static_cast<size_t>(stride));

        // The command: the learned classes with the strip's key classes, then the clusters.
        Masked command{original, {}};
        {
            FrameClasses classes(settings[LumaTolerance], settings[ChromaTolerance], 1, true, KeyClassesArea{strip});
            HitClusters clusters;
            FrameMasker masker(w, h, settings);
            masker.ConvertRows(command.rgb.data(), stride, 0, h);
            masker.MaskConvertedOnClasses(
                command.rgb.data(), stride,
                clusters.WithoutSmall(classes.Classify(frame), w, h, strip, kLeastLearnedClusterHits), &command.codes);
        }

        // The page, on the same planes and the same RGB.
        Masked page{original, {}};
        PageDetection detection;
        detection.Forget();
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.format);
        GivePlanes(detection, frame, d->log2_chroma_w, d->log2_chroma_h, c.space, c.full);
        ASSERT_TRUE(detection.Subsampled(DetectRequest::Auto));
        FrameMasker masker(w, h, settings);
        masker.ConvertRows(original.data(), stride, 0, h);
        const int64_t changed = detection.MaskSubsampled(masker, original.data(), page.rgb.data(), &page.codes);

        EXPECT_GT(changed, 0) << "nothing was masked, so nothing was compared";
        EXPECT_EQ(page.rgb, command.rgb);
        EXPECT_EQ(page.codes.found, command.codes.found);
        EXPECT_EQ(page.codes.painted, command.codes.painted);

        // Masked again with other settings the classes read, the page works them out again.
        SettingArray moved = settings;
        moved[NameFieldY] = 4;
        moved[LumaTolerance] = 600;
        Masked command_moved{original, {}};
        {
            FrameClasses classes(moved[LumaTolerance], moved[ChromaTolerance], 1, true,
                                 KeyClassesArea{StripArea::Of(moved.data())});
            HitClusters clusters;
            FrameMasker other(w, h, moved);
            other.ConvertRows(command_moved.rgb.data(), stride, 0, h);
            other.MaskConvertedOnClasses(command_moved.rgb.data(), stride,
                                         clusters.WithoutSmall(classes.Classify(frame), w, h,
                                                               StripArea::Of(moved.data()), kLeastLearnedClusterHits),
                                         &command_moved.codes);
        }
        Masked page_moved{original, {}};
        masker.SetSettings(moved);
        detection.MaskSubsampled(masker, original.data(), page_moved.rgb.data(), &page_moved.codes);
        EXPECT_EQ(page_moved.rgb, command_moved.rgb);
        EXPECT_EQ(page_moved.codes.found, command_moved.codes.found);
    }
}

TEST(PageDetection, TheFramesAroundCountAsTheCommandsWindowCountsThem) {
    // Five frames of a clip; a name shows in all but the middle one, moving a pixel a frame. The
    // command's preview gives a frame the classes of the frames from N before it to N after it
    // pushed in order, its own popped merged (cli/preview.cpp).
    constexpr int kFrames = 5;
    std::vector<Planes> clip;
    for (int i = 0; i < kFrames; ++i) {
        Picture p = Background(11);
        DrawName(p, "KAEDE", 6 + i, 6, 2, kWhite, kBlack);
        if (i != 2) DrawName(p, "ARIN", 84 + i, 30, 2, kOrange, kDarkBlue);
        clip.push_back(Convert(p, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false));
        clip.back().frame->colorspace = AVCOL_SPC_BT709;
        clip.back().frame->color_range = AVCOL_RANGE_MPEG;
    }
    const SettingArray settings = SettingsForScene();
    const StripArea strip = StripArea::Of(settings.data());
    const int w = clip[0].frame->width, h = clip[0].frame->height, stride = 3 * w;
    for (const int shown : {2, 0, 4}) {
        SCOPED_TRACE("frame " + std::to_string(shown));
        FrameConverter converter(w, h, AV_PIX_FMT_YUV444P, ColourTags{});
        converter.ToRgb(clip[shown].frame.get());
        std::vector<uint8_t> original(static_cast<size_t>(stride) * h);
        for (int y = 0; y < h; ++y)
            std::memcpy(original.data() + static_cast<size_t>(y) * stride,
                        converter.rgb() + static_cast<ptrdiff_t>(y) * converter.rgb_stride(),
                        static_cast<size_t>(stride));
        const int first = std::max(0, shown - kDefaultFramesAround);
        const int last = std::min(kFrames - 1, shown + kDefaultFramesAround);

        std::vector<uint8_t> command = original;
        {
            FrameClasses classes(settings[LumaTolerance], settings[ChromaTolerance], 1, true, KeyClassesArea{strip});
            TemporalClasses window(w, h, kDefaultFramesAround);
            for (int i = first; i <= last; ++i) window.Push(classes.Classify(clip[i].frame.get()));
            const uint8_t* merged = nullptr;
            for (int i = first; i <= shown; ++i) merged = window.PopMerged();
            HitClusters clusters;
            FrameMasker masker(w, h, settings);
            masker.ConvertRows(command.data(), stride, 0, h);
            masker.MaskConvertedOnClasses(command.data(), stride,
                                          clusters.WithoutSmall(merged, w, h, strip, kLeastLearnedClusterHits));
        }

        PageDetection page;
        GivePlanes(page, clip[shown].frame.get(), 1, 1, AVCOL_SPC_BT709, false);
        FrameMasker masker(w, h, settings);
        masker.ConvertRows(original.data(), stride, 0, h);
        std::vector<uint8_t> alone = original;
        page.MaskSubsampled(masker, original.data(), alone.data(), nullptr);
        page.ExpectAround(shown - first);
        for (int i = first; i <= last; ++i) {
            if (i == shown) continue;
            uint8_t* at = page.AroundPlanesFor(1, 1);
            ASSERT_NE(at, nullptr);
            const AVFrame* f = clip[i].frame.get();
            const int cw = (w + 1) / 2, ch = (h + 1) / 2;
            for (int y = 0; y < h; ++y) std::memcpy(at + y * w, f->data[0] + y * f->linesize[0], w);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < ch; ++y)
                    std::memcpy(at + w * h + (plane - 1) * cw * ch + y * cw, f->data[plane] + y * f->linesize[plane],
                                cw);
            page.AroundWritten(AVCOL_SPC_BT709, false);
        }
        std::vector<uint8_t> around = original;
        page.MaskSubsampled(masker, original.data(), around.data(), nullptr);
        EXPECT_EQ(around, command);
        if (shown == 2) {
            EXPECT_NE(around, alone) << "the frames around changed nothing, so nothing was compared";
        }
    }
}

TEST(PageDetection, EachChoiceTakesTheCommandsDetection) {
    // The planes the frame holds (chroma shifts, or none given) and what auto, exact and subsampled
    // then run: subsampled detection or not.
    struct Case {
        const char* name;
        int shift_x, shift_y;            // -1: no planes
        std::array<bool, 3> subsampled;  // for auto, exact, subsampled
    };
    const Case cases[] = {
        {"4:2:0 planes", 1, 1, {true, false, true}},
        {"4:2:2 planes", 1, 0, {true, false, true}},
        {"4:4:4 planes", 0, 0, {false, false, true}},
        {"no planes (a picture)", -1, -1, {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageDetection page;
        page.Forget();
        if (c.shift_x >= 0) {
            ASSERT_NE(page.PlanesFor(6, 4, c.shift_x, c.shift_y), nullptr);
            page.PlanesWritten(AVCOL_SPC_BT709, false);
        }
        EXPECT_EQ(page.Subsampled(DetectRequest::Auto), c.subsampled[0]);
        EXPECT_EQ(page.Subsampled(DetectRequest::Exact), c.subsampled[1]);
        EXPECT_EQ(page.Subsampled(DetectRequest::Subsampled), c.subsampled[2]);
        // A new frame has no planes until the script gives them.
        page.Forget();
        EXPECT_FALSE(page.Subsampled(DetectRequest::Auto));
    }
}

TEST(PageDetection, RefusesLayoutsAndSizesItCannotHold) {
    struct Case {
        int w, h, shift_x, shift_y;
    };
    for (const Case& c : {Case{6, 4, 2, 0}, Case{6, 4, 0, 2}, Case{6, 4, -1, 0}, Case{0, 4, 1, 1}, Case{6, 0, 1, 1},
                          Case{32768, 2, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " shifts " + std::to_string(c.shift_x) + "," +
                     std::to_string(c.shift_y));
        PageDetection page;
        EXPECT_EQ(page.PlanesFor(c.w, c.h, c.shift_x, c.shift_y), nullptr);
        page.PlanesWritten(AVCOL_SPC_BT709, false);
        EXPECT_FALSE(page.Subsampled(DetectRequest::Auto));
    }
}

TEST(PageDetection, AFrameWithoutPlanesIsDetectedOnItsRgbAsTheCheckReadsIt) {
    // Subsampled detection chosen for a picture: the planes of its RGB as the check makes them
    // (full-range BT.601 4:4:4), and the same mask as the command's steps on those planes.
    Picture p = Scene();
    const int w = p.width, h = p.height, stride = 3 * w;
    const SettingArray settings = SettingsForScene();
    const StripArea strip = StripArea::Of(settings.data());
    CheckPlanes check;
    const YuvPlanes yuv = check.From(p.rgb.data(), w, h);
    PlaneClasses classes(settings[LumaTolerance], settings[ChromaTolerance], 1, true, KeyClassesArea{strip});
    const SubsampledPlanes planes = SubsampledPlanesOf(yuv);
    HitClusters clusters;
    std::vector<uint8_t> expected = p.rgb;
    FrameMasker reference(w, h, settings);
    reference.ConvertRows(expected.data(), stride, 0, h);
    reference.MaskConvertedOnClasses(
        expected.data(), stride,
        clusters.WithoutSmall(classes.Classify(planes, PlaneCodingOf(kCheckPlanesColourSpace, true)), w, h, strip,
                              kLeastLearnedClusterHits));

    PageDetection page;
    page.Forget();
    ASSERT_TRUE(page.Subsampled(DetectRequest::Subsampled));
    std::vector<uint8_t> masked = p.rgb;
    FrameMasker masker(w, h, settings);
    masker.ConvertRows(p.rgb.data(), stride, 0, h);
    EXPECT_GT(page.MaskSubsampled(masker, p.rgb.data(), masked.data(), nullptr), 0);
    EXPECT_EQ(masked, expected);
}
