// The leak check beside the decoding: frames go to a few threads of their own, each with its own
// detector, while the next ones decode; what each finds is entered into the check's report in
// the order the frames came. The findings are those of FrameCheck called in the decoding loop;
// only the wall time shrinks.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/frame_check.h"
#include "cli/media/ffmpeg.h"
#include "cli/ordered_workers.h"

class CheckPipe {
public:
    // `threads` detectors at work at once (at least one).
    CheckPipe(FrameCheck& check, int threads);

    // Takes over the frame's buffers (leaving `frame` empty) and queues it for the check; while a
    // few frames are queued, enters the findings that are ready. Throws what an earlier frame's
    // check threw.
    void Hand(AVFrame* frame, int64_t index, double seconds);
    // Waits until every frame handed over is checked and entered. Throws what a check threw.
    void Finish();

private:
    struct Frame {
        FramePtr frame;
        int64_t index;
        double seconds;
        SortedBoxes boxes;                     // what the detector found
        std::vector<WeighedCluster> clusters;  // its weighed clusters, when the check dumps them
    };
    void Enter(Frame& found) {
        check_.Record(found.frame.get(), found.index, found.seconds, found.boxes, found.clusters);
    }

    FrameCheck& check_;
    OrderedWorkers<Frame, Frame> workers_;
};
