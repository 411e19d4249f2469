/*
 * Gives each worker a FrameFinder of its own and passes what it finds to Enter, from within Submit
 * while frames arrive and from Take at the end.
 */
#include "cli/check_pipe.h"

#include <memory>
#include <new>
#include <utility>

CheckPipe::CheckPipe(FrameCheck& check, int threads)
    : check_(check), workers_(threads, [type = check.pairing_type(), dumping = check.dumping()] {
          auto finder = std::make_shared<FrameFinder>(type);
          return [finder, dumping](Frame& job) {
              job.boxes = finder->Find(job.frame.get());
              if (dumping) job.clusters = finder->clusters();
              return std::move(job);
          };
      }) {}

void CheckPipe::Hand(AVFrame* frame, int64_t index, double seconds) {
    FramePtr own = NewFrame();
    if (!own) throw std::bad_alloc();
    // Moves the reference without copying pixels, so the caller can decode the next picture into
    // the same AVFrame.
    av_frame_move_ref(own.get(), frame);
    workers_.Submit(Frame{std::move(own), index, seconds, {}, {}}, [this](Frame& found) { Enter(found); });
}

void CheckPipe::Finish() {
    workers_.Take(true, [this](Frame& found) { Enter(found); });
}
