/*
 * Settles which detection runs and words the line that reports it. A mode the user forces decides
 * alone; only auto looks at whether the pixel format's chroma is subsampled. The layout name goes
 * into the line either way.
 */
#include "cli/detection_choice.h"

std::string ChromaLayoutName(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d) return "unknown";
    if (d->flags & AV_PIX_FMT_FLAG_RGB) return "RGB";
    if (d->nb_components < 3) return "grey";
    const int sx = d->log2_chroma_w, sy = d->log2_chroma_h;
    // The shifts are base-2 logarithms: 4:2:0 halves width and height (1, 1), while 4:1:1 quarters
    // the width alone (2, 0).
    if (sx == 0 && sy == 0) return "4:4:4";
    if (sx == 1 && sy == 1) return "4:2:0";
    if (sx == 1 && sy == 0) return "4:2:2";
    if (sx == 2 && sy == 0) return "4:1:1";
    if (sx == 0 && sy == 1) return "4:4:0";
    if (sx == 2 && sy == 2) return "4:1:0";
    return "subsampled";
}

bool HasSubsampledChroma(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // An unknown format counts as not subsampled, so auto falls back to exact detection for it.
    return d &&
           !(d->flags &
             (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
           d->nb_components >= 3 && (d->log2_chroma_w > 0 || d->log2_chroma_h > 0);
}

DetectionChoice ChooseDetection(DetectMode mode, AVPixelFormat format) {
    const std::string layout = ChromaLayoutName(format);
    switch (mode) {
        case DetectMode::Exact:
            return DetectionChoice{false, false, layout + " input: exact detection (--detect exact)"};
        case DetectMode::Subsampled:
            return DetectionChoice{true, true, layout + " input: subsampled detection (--detect subsampled)"};
        case DetectMode::SubsampledKeys:
            return DetectionChoice{true, false,
                                   layout + " input: subsampled key-colour detection (--detect subsampled-keys)"};
        // The one mode that leaves the switch; the format decides below.
        case DetectMode::Auto: break;
    }
    if (HasSubsampledChroma(format)) return DetectionChoice{true, true, layout + " input: subsampled detection"};
    return DetectionChoice{false, false, layout + " input: exact detection"};
}
