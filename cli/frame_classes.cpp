#include "cli/frame_classes.h"

#include <algorithm>

#include "cli/media/failure.h"
#include "names/sample_depth.h"

bool IsFullRange(const AVFrame* f) {
    const auto format = static_cast<AVPixelFormat>(f->format);
    return f->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

YuvCoding CodingOf(const AVFrame* decoded) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
    if (d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return YuvCoding{};  // coded by PlanesOfRgb
    return YuvCodingOf(decoded->colorspace, IsFullRange(decoded));
}

static_assert(AVCOL_SPC_BT709 == 1 && AVCOL_SPC_FCC == 4 && AVCOL_SPC_SMPTE240M == 7 && AVCOL_SPC_BT2020_NCL == 9 &&
                  AVCOL_SPC_BT2020_CL == 10,
              "YcbcrCodingOf(int, bool) reads FFmpeg's colour space numbers");

YcbcrCoding YcbcrCodingOf(const AVFrame* decoded) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(decoded->format));
    if (d && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return kBt601Limited;
    return YcbcrCodingOf(decoded->colorspace, IsFullRange(decoded));
}

FrameClasses::FrameClasses(int32_t luma_tolerance, int32_t chroma_tolerance, int threads, bool learned,
                           KeyClassesArea key_area)
    : tolerances_(SubsampledTolerancesFor(luma_tolerance, chroma_tolerance)),
      learned_(learned ? std::make_unique<LearnedClasses>() : nullptr),
      key_area_(key_area),
      workers_(threads) {}

const uint8_t* FrameClasses::Classify(const AVFrame* decoded) {
    const SubsampledPlanes planes = planes_.Of(decoded);
    const YuvCoding coding = CodingOf(decoded);
    const int full = coding.full_range ? 1 : 0;
    if (!classifier_ || decoded->colorspace != coded_space_ || full != coded_full_) {
        classifier_ = std::make_unique<SubsampledClassifier>(KeysInCoding(coding), tolerances_);
        coded_space_ = decoded->colorspace;
        coded_full_ = full;
    }
    classes_.resize(static_cast<size_t>(planes.width) * planes.height);
    if (learned_) {
        ClassifyLearned(decoded, planes);
        return classes_.data();
    }
    // Bands of whole chroma blocks, several per thread so that the threads end together.
    const int32_t band_rows = kBandBlockRows << planes.shift_y;
    const int bands = static_cast<int>((planes.height + band_rows - 1) / band_rows);
    workers_.Run(bands, [&](int band) {
        classifier_->ClassifyRows(planes, classes_.data(), planes.width, band * band_rows,
                                  std::min(planes.height, (band + 1) * band_rows));
    });
    return classes_.data();
}

void FrameClasses::ClassifyLearned(const AVFrame* decoded, const SubsampledPlanes& planes) {
    const NamePlanes in = NamePlanesOf(planes, YcbcrCodingOf(decoded));
    if (!learned_->Classify(in, workers_, classes_.data(), planes.width))
        throw Failure{"", "the learned name detector cannot read this picture; use --detect exact"};
    // The area's rows from the top of their chroma block, as ClassifyRows takes them.
    const StripArea strip = key_area_.strip;
    const int32_t top = key_area_.whole_frame ? 0 : std::clamp(strip.top, 0, planes.height);
    const int32_t begin = (top >> planes.shift_y) << planes.shift_y;
    const int32_t area_end =
        key_area_.whole_frame ? planes.height : std::clamp(strip.top + kNameStripRows, 0, planes.height);
    const int32_t block = 1 << planes.shift_y;
    const int32_t end = std::min(planes.height, (area_end + block - 1) / block * block);
    if (begin >= end) return;
    // ClassifyRows clears the rows it writes; AddKeyClasses reads no others.
    key_classes_.resize(classes_.size());
    classifier_->ClassifyRows(planes, key_classes_.data(), planes.width, begin, end);
    AddKeyClasses(key_classes_.data(), planes.width, planes.height, key_area_, classes_.data());
}
