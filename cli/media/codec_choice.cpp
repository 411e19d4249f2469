/*
 * Settles an encoder and a pixel format that go together before encoding starts, then translates
 * one quality and speed request into that encoder's private options. The choice runs in stages:
 * encoder first, then either the asked pixel format or the source's nearest, then the frame size
 * against the chroma subsampling, with 4:4:4 as the way out. The lossless query and the option
 * writer share one test for quality 0, in which a given qp hides crf, so the two must change
 * together. Requests that cannot be met are thrown as Failure with status 2; nothing is kept
 * between calls.
 */
#include "cli/media/codec_choice.h"

#include <cstdlib>

#include "cli/media/failure.h"
#include "cli/media/full_range.h"
#include "cli/media/presets.h"
#include "cli/system/files.h"

namespace {

// -crf 0, or -qp 0 when -qp is given: lossless coding where the encoder has it.
bool AsksLossless(int crf, std::optional<int> qp) { return qp ? *qp == 0 : crf == 0; }

// A codec that publishes no format list counts as taking every format; a null codec takes none.
bool Takes(const AVCodec* codec, AVPixelFormat format) {
    if (!codec || !codec->pix_fmts) return codec != nullptr;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == format) return true;
    return false;
}

// Wording for the -pix_fmt error. The codec must not be null, unlike in Takes.
std::string FormatsOf(const AVCodec* codec) {
    std::string list;
    if (!codec->pix_fmts) return "any";
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (!list.empty()) list += ' ';
        list += av_get_pix_fmt_name(*p);
    }
    return list;
}

// The 4:4:4 format of the same depth, range and alpha as a subsampled one.
AVPixelFormat Unsubsampled(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d) return AV_PIX_FMT_NONE;
    // Tested before the depth: the full-range YUVJ formats are 8-bit too, so the switch would turn
    // them into plain YUV444P and lose the range.
    if (IsFullRangeFormat(format)) return AV_PIX_FMT_YUVJ444P;
    const bool alpha = d->flags & AV_PIX_FMT_FLAG_ALPHA;
    switch (d->comp[0].depth) {
        case 8: return alpha ? AV_PIX_FMT_YUVA444P : AV_PIX_FMT_YUV444P;
        case 9: return AV_PIX_FMT_YUV444P9LE;
        case 10: return alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV444P10LE;
        case 12: return AV_PIX_FMT_YUV444P12LE;
        case 14: return AV_PIX_FMT_YUV444P14LE;
        default: return AV_PIX_FMT_YUV444P16LE;
    }
}

bool Named(const std::string& codec, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (codec == n) return true;
    return false;
}

// An unknown preset name gets medium's speed, so the preset table must keep an entry called
// medium: its result is dereferenced without a check.
int PresetSpeed(const std::string& preset) {
    const Preset* p = FindPreset(preset);
    return p ? p->vp9_speed : FindPreset("medium")->vp9_speed;
}

}  // namespace

bool SubsamplingFits(AVPixelFormat format, int width, int height) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || (d->flags & AV_PIX_FMT_FLAG_RGB)) return true;
    // The shifts give the chroma block's size. For yuv420p both are 1, so 641x480 fails on 641 % 2
    // = 1; yuv422p has a vertical shift of 0, so an odd height passes there.
    return (d->log2_chroma_w == 0 || width % (1 << d->log2_chroma_w) == 0) &&
           (d->log2_chroma_h == 0 || height % (1 << d->log2_chroma_h) == 0);
}

VideoCodecChoice ChooseVideoCodec(const VideoCodecRequest& request, AVPixelFormat source, bool webm, int width,
                                  int height) {
    VideoCodecChoice choice;
    if (request.codec.empty()) {
        choice.encoder = ChooseVideoEncoder(source, webm);
    } else {
        const AVCodec* codec = avcodec_find_encoder_by_name(request.codec.c_str());
        if (!codec) throw Failure{"", "the " + request.codec + " encoder is not available", 2};
        AVPixelFormat format = source;
        if (!Takes(codec, source)) {
            const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(source);
            // Tells FFmpeg whether losing alpha counts as a loss when it ranks the candidates.
            const int alpha = d && (d->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0;
            // The list cannot be null here, because Takes has already accepted any codec without
            // one.
            format = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, source, alpha, nullptr);
        }
        choice.encoder = {request.codec, format};
    }
    // Looked up again because the default branch yields only a name, and the checks below need the
    // codec's format list on both paths.
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder.codec.c_str());
    if (!codec) throw Failure{"", "the " + choice.encoder.codec + " encoder is not available", 2};
    if (choice.encoder.codec == "libsvtav1" && (width < 64 || height < 64))
        throw Failure{"",
                      "libsvtav1 takes frames of at least 64x64; the input is " + std::to_string(width) + "x" +
                          std::to_string(height) + " (use -c:v libaom-av1)",
                      2};
    // An explicit format overrides the one picked above and is never swapped for another: a size
    // it cannot hold throws, and the early return skips the 4:4:4 fallback and its note.
    if (!request.pixel_format.empty()) {
        const AVPixelFormat asked = av_get_pix_fmt(request.pixel_format.c_str());
        if (!Takes(codec, asked))
            throw Failure{"",
                          "-pix_fmt: " + choice.encoder.codec + " does not take " + request.pixel_format +
                              "; it takes " + FormatsOf(codec),
                          2};
        if (!SubsamplingFits(asked, width, height))
            throw Failure{"",
                          "-pix_fmt: " + request.pixel_format + " needs an even frame size; the input is " +
                              std::to_string(width) + "x" + std::to_string(height) + " (use a 4:4:4 format)",
                          2};
        choice.encoder.pixel_format = asked;
        return choice;
    }
    if (!SubsamplingFits(choice.encoder.pixel_format, width, height)) {
        // For example, 641x480 in yuv420p10le has depth 10 and no alpha, so it becomes
        // yuv444p10le, provided the encoder lists that.
        const AVPixelFormat full = Unsubsampled(choice.encoder.pixel_format);
        if (full == AV_PIX_FMT_NONE || !Takes(codec, full))
            throw Failure{"",
                          choice.encoder.codec +
                              " takes subsampled chroma only, which needs an even frame size; the "
                              "input is " +
                              std::to_string(width) + "x" + std::to_string(height) +
                              " (use -c:v libx264, libx265, libvpx-vp9 or ffv1)",
                          2};
        // Built before the assignment below, since it names the format being replaced.
        choice.note = std::to_string(width) + "x" + std::to_string(height) + " is odd-sized, which " +
                      av_get_pix_fmt_name(choice.encoder.pixel_format) + " cannot hold: encoded as " +
                      av_get_pix_fmt_name(full) + " (4:4:4, every pixel kept; some players take only 4:2:0)";
        choice.encoder.pixel_format = full;
    }
    return choice;
}

bool CodesLosslessly(const std::string& codec, int crf, std::optional<int> qp) {
    if (Named(codec, {"ffv1", "utvideo"})) return true;
    // This list has to match the encoders that SetQualityOptions gives a lossless setting. A qp of
    // 20 with crf 0 is not lossless, as qp decides when given.
    return AsksLossless(crf, qp) &&
           (codec.empty() || Named(codec, {"libx264", "libx264rgb", "libx265", "libvpx-vp9", "libaom-av1"}));
}

// Entries are added to the caller's dictionary, which stays the caller's to free even when this
// throws: the libx264 branch stores qp before checking its range.
void SetQualityOptions(const std::string& codec, int crf, std::optional<int> qp, const std::string& preset,
                       AVCodecContext* c, AVDictionary** options) {
    const bool lossless = AsksLossless(crf, qp);
    auto refuse = [&](const std::string& what) { throw Failure{"", codec + ": " + what, 2}; };
    if (Named(codec, {"libx264", "libx264rgb"})) {
        // x264 codes qp 0 losslessly at every bit depth (crf 0 only at 8 bits).
        if (lossless) av_dict_set(options, "qp", "0", 0);
        else if (qp) av_dict_set_int(options, "qp", *qp, 0);
        else av_dict_set_int(options, "crf", crf, 0);
        if (qp && *qp > 51) refuse("-qp takes 0 to 51");
        av_dict_set(options, "preset", preset.c_str(), 0);
    } else if (codec == "libx265") {
        if (qp && *qp > 51) refuse("-qp takes 0 to 51");
        // All x265 parameters share one dictionary key, and setting it again would replace the
        // first value, so the string is completed before it is stored.
        std::string params = "log-level=error";
        if (lossless) params += ":lossless=1";
        else if (qp) av_dict_set_int(options, "qp", *qp, 0);
        else av_dict_set_int(options, "crf", crf, 0);
        av_dict_set(options, "x265-params", params.c_str(), 0);
        av_dict_set(options, "preset", preset.c_str(), 0);
    } else if (Named(codec, {"libvpx-vp9", "libaom-av1"})) {
        // Constant quality: no bit rate; a fixed quantiser is qmin = qmax.
        c->bit_rate = 0;
        // The two libraries share the rate and speed options, but each takes its lossless switch
        // under a different key.
        if (lossless) {
            if (codec == "libvpx-vp9") av_dict_set(options, "lossless", "1", 0);
            else av_dict_set(options, "aom-params", "lossless=1", 0);
        } else if (qp) {
            av_dict_set_int(options, "qmin", *qp, 0);
            av_dict_set_int(options, "qmax", *qp, 0);
        } else av_dict_set_int(options, "crf", crf, 0);
        av_dict_set_int(options, "cpu-used", PresetSpeed(preset), 0);
        av_dict_set_int(options, "row-mt", 1, 0);
    } else if (codec == "libsvtav1") {
        // Refused rather than approximated, which is why CodesLosslessly leaves this encoder out.
        if (lossless) refuse("has no lossless mode; use -c:v libx264 -qp 0, or ffv1 in .mkv");
        if (qp) av_dict_set_int(options, "qp", *qp, 0);
        else av_dict_set_int(options, "crf", crf, 0);
        // SVT-AV1 writes its banner to stderr unless told to keep to errors.
        SetEnvironmentDefault("SVT_LOG", "1");
        // SVT-AV1's presets run from 0 (slowest) to 13; x264's medium is about its 8.
        av_dict_set_int(options, "preset", 4 + PresetSpeed(preset), 0);
    } else if (Named(codec, {"ffv1", "utvideo"})) {
        // Always lossless: -crf, -qp and -preset do not apply.
    } else {
        // Other encoders get a fixed quantiser only when qp is given; crf and preset are ignored.
        // FFmpeg holds global_quality in lambda units, 118 per qp step, so qp 10 becomes 1180, and
        // the flag is what makes encoders use it. The comma keeps both assignments under the if.
        if (qp) c->global_quality = FF_QP2LAMBDA * *qp, c->flags |= AV_CODEC_FLAG_QSCALE;
    }
}
