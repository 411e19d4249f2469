/*
 * Places timestamps against the kept span and moves them so that the span starts at zero. The span
 * is held in microseconds from the input's start, so the origin is added before comparing with a
 * stream's own timestamps. With no span chosen, everything is inside and nothing moves.
 */
#include "cli/media/trim_range.h"

#include <algorithm>
#include <limits>

TrimRange::TrimRange(const OutputChoice& choice, int64_t origin)
    : active_(choice.trimmed()),
      origin_(origin == AV_NOPTS_VALUE ? 0 : origin),
      start_(choice.start.value_or(0)),
      end_(choice.span_end()) {}

TrimRange::Place TrimRange::Locate(int64_t ts, AVRational time_base) const {
    if (!active_ || ts == AV_NOPTS_VALUE) return Place::Inside;
    // The start is inclusive and the end exclusive. With origin 0.5 s, start 2 s and a 1/1000 time
    // base the bound is 2500: 2499 is before, 2500 inside.
    if (ts < av_rescale_q(origin_ + start_, AV_TIME_BASE_Q, time_base)) return Place::Before;
    if (end_ && ts >= av_rescale_q(origin_ + *end_, AV_TIME_BASE_Q, time_base)) return Place::After;
    return Place::Inside;
}

int64_t TrimRange::Shift(int64_t ts, AVRational time_base) const {
    if (!active_ || ts == AV_NOPTS_VALUE) return ts;
    return ts - av_rescale_q(origin_ + start_, AV_TIME_BASE_Q, time_base);
}

int64_t TrimRange::SampleOffset(int64_t ts, AVRational time_base, int rate) const {
    const AVRational per_sample{1, rate};
    // Without a span the timestamps stay as they are, as Shift leaves them.
    const int64_t zero = active_ ? origin_ + start_ : 0;
    // Negative for a time before the start. At 48000 Hz, 1.5 s with the zero at 1 s gives 72000 -
    // 48000 = 24000.
    return av_rescale_q(ts, time_base, per_sample) - av_rescale_q(zero, AV_TIME_BASE_Q, per_sample);
}

int64_t TrimRange::EndSample(int rate) const {
    // The largest value stands for no end, so callers can compare without a special case.
    if (!active_ || !end_) return std::numeric_limits<int64_t>::max();
    return av_rescale_q(*end_ - start_, AV_TIME_BASE_Q, AVRational{1, rate});
}

int64_t TrimRange::FramesIn(int64_t whole, AVRational frame_rate) const {
    // An unknown count or rate cannot be trimmed, so the count is returned as given.
    if (!active_ || whole <= 0 || frame_rate.num <= 0 || frame_rate.den <= 0) return whole;
    // Frame n lies at n / rate: the first at or after the start, the first at or after the end.
    const auto first_at = [&](int64_t us) {
        // At 25 frames a second a start of 1.01 s falls at 25.25, so frame 26 is the first kept;
        // an end at 2 s gives 50, leaving 24 frames. The cap covers times past the last frame.
        return std::min(whole, av_rescale_rnd(us, frame_rate.num, static_cast<int64_t>(frame_rate.den) * AV_TIME_BASE,
                                              AV_ROUND_UP));
    };
    const int64_t first = first_at(start_);
    const int64_t end = end_ ? first_at(*end_) : whole;
    // An end before the start counts as no frames.
    return std::max<int64_t>(0, end - first);
}
