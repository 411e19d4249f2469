#include "cli/check_file.h"

#include "cli/check_pipe.h"
#include "cli/frame_check.h"
#include "cli/media/failure.h"
#include "cli/media/media_reader.h"
#include "cli/media/output_file.h"
#include "cli/progress.h"
#include "masking/settings.h"

int CheckFile(const Options& o) {
    CheckReportTargets(o);
    MediaReader in(o.input);
    // The pairing type only when the user names it: text left visible is a suspect otherwise.
    FrameCheck check(o.every, !o.sheet.empty(), o.type_given ? o.settings[Type] : 0);
    Progress progress(in.expected_frames(), o.quiet);
    FramePtr frame = NewFrame();
    int64_t done = 0;
    {
        CheckPipe pipe(check, FrameThreads(o));
        try {
            while (in.NextFrame(frame.get())) {
                if (check.Wants(done))
                    pipe.Hand(frame.get(), done, in.still_image() ? 0.0 : FrameSeconds(in.video_stream(), frame.get()));
                av_frame_unref(frame.get());
                progress.Update(++done);
            }
            pipe.Finish();
        } catch (const Failure& f) {
            // Interrupted: nothing is written. Damaged or cut short: what was checked is reported,
            // then the error.
            try {
                pipe.Finish();
            } catch (const Failure&) {
                // the first failure is the one reported
            }
            if (InterruptSignal() != 0 || done == 0) throw;
            progress.Finish(done);
            check.report().Stopped(f.cause);
            FinishCheck(o, check, o.input);
            throw;
        }
    }
    if (done == 0) throw Failure{o.input, "holds no video frame"};
    progress.Finish(done);
    return FinishCheck(o, check, o.input);
}
