#include "cli/preview_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "cli/media/failure.h"

namespace {

// Frames that lie this close to the start are decoded from it: a seek would not save time.
constexpr int64_t kSeekFromFrame = 48;

int64_t FrameTimestamp(const AVFrame* f) {
    return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
}

double StreamSeconds(const AVStream* s, int64_t ts) {
    const int64_t start = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    return ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts - start) * av_q2d(s->time_base);
}

// The stream's constant frame rate, when it declares one.
std::optional<AVRational> ConstantRate(const AVStream* s) {
    const AVRational a = s->avg_frame_rate, r = s->r_frame_rate;
    if (a.num <= 0 || a.den <= 0 || r.num <= 0 || r.den <= 0 || av_cmp_q(a, r) != 0) return std::nullopt;
    return a;
}

// Frame numbers read from timestamps on a constant frame rate's grid, counted from the first
// frame's timestamp.
class FrameGrid {
public:
    FrameGrid(const AVStream* s, AVRational rate, int64_t first) : stream_(s), rate_(rate), first_(first) {}
    // The frame's number, or nothing when its timestamp lies off the grid.
    std::optional<int64_t> Number(const AVFrame* f) const {
        const int64_t ts = FrameTimestamp(f);
        if (ts == AV_NOPTS_VALUE) return std::nullopt;
        const double exact = static_cast<double>(ts - first_) * av_q2d(stream_->time_base) * av_q2d(rate_);
        const double nearest = std::round(exact);
        if (std::abs(exact - nearest) > 0.1) return std::nullopt;
        return static_cast<int64_t>(nearest);
    }
    double Seconds(int64_t number) const {
        return static_cast<double>(number) / av_q2d(rate_) + StreamSeconds(stream_, first_);
    }

private:
    const AVStream* stream_;
    AVRational rate_;
    int64_t first_;
};

Failure PastTheEnd(const MediaReader& in, int64_t frames) {
    if (in.still_image()) return Failure{in.path(), "is a still picture: its one frame is frame 0, at 0 s", 2};
    return Failure{
        in.path(),
        "has only " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") + "; --frame counts from 0", 2};
}

// Frame `n` decoded from the start, counting every frame.
PreviewFrame DecodedFromStart(const std::string& path, int64_t n) {
    PreviewFrame chosen;
    chosen.reader = std::make_unique<MediaReader>(path);
    MediaReader& in = *chosen.reader;
    chosen.frame = NewFrame();
    for (int64_t count = 0;; ++count) {
        if (!in.NextFrame(chosen.frame.get())) throw PastTheEnd(in, count);
        if (count == n) break;
        av_frame_unref(chosen.frame.get());
    }
    chosen.number = n;
    chosen.seconds = StreamSeconds(in.video_stream(), FrameTimestamp(chosen.frame.get()));
    return chosen;
}

// Frame `n` reached by a seek to the key frame before its time, told by its timestamp; nothing
// when the timestamps do not number the frames (no constant rate, gaps, frames off the grid), so
// that the caller decodes from the start instead.
std::optional<PreviewFrame> Sought(const std::string& path, int64_t n) {
    PreviewFrame chosen;
    chosen.reader = std::make_unique<MediaReader>(path);
    MediaReader& in = *chosen.reader;
    const AVStream* s = in.video_stream();
    const std::optional<AVRational> rate = ConstantRate(s);
    const AVFrame* first = in.PeekFirstFrame();
    if (in.still_image() || !rate || !first || FrameTimestamp(first) == AV_NOPTS_VALUE) return std::nullopt;
    const FrameGrid grid(s, *rate, FrameTimestamp(first));
    chosen.frame = NewFrame();
    in.NextFrame(chosen.frame.get());  // the peeked first frame, which would come first after the seek
    av_frame_unref(chosen.frame.get());
    // Half a frame early, so that rounding cannot land the seek after the frame.
    in.SeekBefore(std::max(0.0, grid.Seconds(n) - 0.5 / av_q2d(*rate)));
    std::optional<int64_t> last;
    while (in.NextFrame(chosen.frame.get())) {
        const std::optional<int64_t> number = grid.Number(chosen.frame.get());
        // Off the grid, a gap, or past the frame: the timestamps cannot be trusted to number it.
        if (!number || (last && *number != *last + 1) || *number > n) return std::nullopt;
        if (*number == n) {
            chosen.number = n;
            chosen.seconds = StreamSeconds(s, FrameTimestamp(chosen.frame.get()));
            chosen.sought = true;
            return chosen;
        }
        last = number;
        av_frame_unref(chosen.frame.get());
    }
    if (!last) return std::nullopt;
    throw PastTheEnd(in, *last + 1);
}

PreviewFrame ByNumber(const std::string& path, int64_t n) {
    if (n >= kSeekFromFrame) {
        try {
            if (std::optional<PreviewFrame> chosen = Sought(path, n)) return std::move(*chosen);
        } catch (const Failure& f) {
            // Past the end is the answer; anything else (a picture that needs what lies before
            // the key frame) is settled by decoding from the start.
            if (f.status == 2) throw;
        }
    }
    return DecodedFromStart(path, n);
}

// The frame shown at `target` seconds: the last frame that starts at or before it.
PreviewFrame ByTime(const std::string& path, double target) {
    PreviewFrame chosen;
    chosen.reader = std::make_unique<MediaReader>(path);
    MediaReader& in = *chosen.reader;
    const AVStream* s = in.video_stream();
    const std::optional<AVRational> rate = ConstantRate(s);
    const AVFrame* first = in.PeekFirstFrame();
    if (!first) throw Failure{in.path(), "holds no video frame"};
    std::optional<FrameGrid> grid;
    if (rate && FrameTimestamp(first) != AV_NOPTS_VALUE) grid.emplace(s, *rate, FrameTimestamp(first));
    if (target > 0) {
        in.SeekBefore(target);
        chosen.sought = true;
    }
    chosen.frame = NewFrame();
    FramePtr frame = NewFrame();
    bool have = false, ended = true;
    int64_t count = 0;
    double last_seconds = 0;
    while (in.NextFrame(frame.get())) {
        const double t = StreamSeconds(s, FrameTimestamp(frame.get()));
        if (have && t > target + 1e-6) {
            ended = false;
            break;
        }
        av_frame_unref(chosen.frame.get());
        av_frame_move_ref(chosen.frame.get(), frame.get());
        have = true;
        ++count;
        last_seconds = t;
        if (t > target + 1e-6) {  // the target lies before the first frame
            ended = false;
            break;
        }
    }
    if (!have) throw Failure{in.path(), "holds no video frame"};
    // Past the end of the last frame, which shows for one frame's time.
    const AVRational average =
        s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : AVRational{0, 1};
    const double frame_seconds = average.num > 0 ? 1.0 / av_q2d(average) : 0.0;
    if (ended && target > last_seconds + 1e-6 && in.still_image()) throw PastTheEnd(in, 1);
    if (ended && target > last_seconds + 1e-6 && target >= last_seconds + frame_seconds - 1e-6) {
        char end[64];
        std::snprintf(end, sizeof end, "%.3f", last_seconds + frame_seconds);
        throw Failure{in.path(), std::string("its video ends at ") + end + " s; --at takes a time before that", 2};
    }
    chosen.seconds = last_seconds;
    if (!chosen.sought) chosen.number = count - 1;
    else if (grid) chosen.number = grid->Number(chosen.frame.get()).value_or(-1);
    return chosen;
}

}  // namespace

PreviewFrame FindPreviewFrame(const std::string& path, const Options& o) {
    if (o.at_frame) return ByNumber(path, *o.at_frame);
    return ByTime(path, o.at_seconds.value_or(0.0));
}
