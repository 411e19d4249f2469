/*
 * Picks an encoder name and a pixel format from the format the decoder delivers. An exact match in
 * the encoder's own list is tried first; failing that, RGB input gets a fixed substitute and other
 * input the nearest listed format. The still-image choice asks no encoder and maps its input onto
 * one of four packed RGB layouts. Nothing here opens an encoder or keeps state.
 */
#include "cli/media/encoder_choice.h"

namespace {

// A null codec, or one without a format list, counts as not taking the format, so callers can pass
// a failed lookup straight in. The list ends at AV_PIX_FMT_NONE.
bool Takes(const AVCodec* codec, AVPixelFormat format) {
    if (!codec || !codec->pix_fmts) return false;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format) return true;
    return false;
}

AVPixelFormat Nearest(const AVCodec* codec, AVPixelFormat decoded, AVPixelFormat fallback) {
    if (!codec || !codec->pix_fmts) return fallback;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(decoded);
    // Tells FFmpeg to count a lost alpha channel as a loss when it ranks the candidates.
    const int has_alpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
    const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, decoded, has_alpha, nullptr);
    return best == AV_PIX_FMT_NONE ? fallback : best;
}

}  // namespace

EncoderChoice ChooseVideoEncoder(AVPixelFormat decoded, bool webm) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(decoded);
    const bool rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
    const int depth = d ? d->comp[0].depth : 8;
    if (webm) {
        const AVCodec* vp9 = avcodec_find_encoder_by_name("libvpx-vp9");
        if (Takes(vp9, decoded)) return {"libvpx-vp9", decoded};
        // Depth picks the planar format: 8 bits give GBRP, 10 give GBRP10LE, 16 give GBRP12LE.
        if (rgb)
            return {"libvpx-vp9", depth > 10 ? AV_PIX_FMT_GBRP12LE : depth > 8 ? AV_PIX_FMT_GBRP10LE : AV_PIX_FMT_GBRP};
        return {"libvpx-vp9", Nearest(vp9, decoded, AV_PIX_FMT_YUV420P)};
    }
    if (rgb && depth <= 8) {
        const AVCodec* x264rgb = avcodec_find_encoder_by_name("libx264rgb");
        if (Takes(x264rgb, decoded)) return {"libx264rgb", decoded};
        return {"libx264rgb",
                decoded == AV_PIX_FMT_BGRA || decoded == AV_PIX_FMT_BGR0 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_RGB24};
    }
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (Takes(x264, decoded)) return {"libx264", decoded};
    // Only RGB deeper than 8 bits gets here; 4:4:4 keeps its chroma at full resolution.
    if (rgb) return {"libx264", AV_PIX_FMT_YUV444P10LE};
    return {"libx264", Nearest(x264, decoded, AV_PIX_FMT_YUV420P)};
}

AVPixelFormat StillImageFormat(AVPixelFormat decoded) {
    switch (decoded) {
        case AV_PIX_FMT_RGB24:
        case AV_PIX_FMT_RGBA:
        case AV_PIX_FMT_RGB48BE:
        case AV_PIX_FMT_RGBA64BE: return decoded;
        default: break;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(decoded);
    const bool alpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
    const bool deep = d && d->comp[0].depth > 8;
    if (alpha) return deep ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGBA;
    return deep ? AV_PIX_FMT_RGB48BE : AV_PIX_FMT_RGB24;
}
