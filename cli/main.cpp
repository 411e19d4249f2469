// orvane: the Orvane filter on video and image files.
#include "cli/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/check_file.h"
#include "cli/frame_check.h"
#include "cli/mask_file.h"
#include "cli/media/failure.h"
#include "cli/media/ffmpeg.h"
#include "cli/media/library_log.h"
#include "cli/media/media_reader.h"
#include "cli/media/output_file.h"
#include "cli/media/png_file.h"
#include "cli/options.h"
#include "cli/preview.h"
#include "cli/sample_clip.h"
#include "cli/system/files.h"
#include "masking/cpu_features.h"
#include "masking/kernels.h"
#include "masking/settings.h"
#include "names/name_net_kernels.h"

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION must come from the build"
#endif

namespace {

// Returns the exit status.
int Run(const Options& o) {
    // Mask is the one command that leaves the switch; the others return their status from it. All
    // the checks below run before any masking, so a refused name costs no decoding.
    switch (o.command) {
        case Command::Help: std::fputs(HelpText().c_str(), stdout); return 0;
        case Command::Version: std::printf("orvane %s\n", ORVANE_VERSION); return 0;
        case Command::Sample:
            CheckOutputTarget(o.output, "", o.overwrite);
            WriteSampleClip(o.output, o.quiet, o.sample_size ? o.sample_size->width : kSampleWidth,
                            o.sample_size ? o.sample_size->height : kSampleHeight,
                            o.sample_frames ? static_cast<int>(*o.sample_frames) : kSampleFrames);
            return 0;
        case Command::Check: return CheckFile(o);
        case Command::Mask: break;
    }
    // The input first: a missing input is the clearer message.
    if (o.input != "-" && !IsSequencePattern(o.input)) {
        // The file is opened only to see that it can be, then closed again. Standard input and
        // sequence patterns name no single file, so they are left to the reader.
        FILE* probe = OpenFile(o.input, "rb");
        if (!probe) throw Failure{o.input, std::string(std::strerror(errno))};
        std::fclose(probe);
    }
    if (!o.output.empty() && o.output != "-") CheckOutputTarget(o.output, o.input, o.overwrite);
    if (!o.preview.empty()) {
        if (!IsPngPath(o.preview)) throw Failure{o.preview, "the preview is a PNG; name it with .png", 2};
        CheckOutputTarget(o.preview, o.input, o.overwrite);
        // The two checks above compare each target with the input; this one compares them with
        // each other. Without it the preview, written last, would land on the finished output.
        if (!o.output.empty() && SameFile(o.preview, o.output))
            throw Failure{o.preview, "is also the output; choose another name", 2};
    }
    if (o.check) CheckReportTargets(o);
    // The check object exists on each run but is passed on only with o.check, so MaskFile takes a
    // null pointer as no check wanted.
    FrameCheck check(o.every, !o.sheet.empty(), o.settings[Type]);
    if (!o.output.empty()) MaskFile(o, o.check ? &check : nullptr);
    // The detection line is printed once, by the first of the two.
    if (!o.preview.empty()) WritePreview(o, o.output.empty());
    return o.check ? FinishCheck(o, check, o.output) : 0;
}

// ORVANE_KERNELS forces a kernel selection. A value the filter cannot take is said here, once: the
// filter then runs the best kernels the processor has.
void CheckKernelsVariable() {
    const char* requested = std::getenv(kKernelsVariable);
    const KernelChoice choice = ChooseKernels(requested, CpuFeatures());
    // The learned name detector's selections go beyond the filter's (VNNI): a name of either
    // table is known; the other table runs its best.
    const NameKernelSelection* detector_selection = nullptr;
    // An unset variable gives a null pointer, from which no std::string may be built, so it is
    // tested first.
    for (const NameKernelSelection& s : NameKernelSelections())
        if (requested && std::string(requested) == s.name) detector_selection = &s;
    if (choice.request == KernelRequest::Unknown && detector_selection) {
        // Each needed feature bit must be present. If a selection needs bits 110 and the processor
        // has 010, the result is 010, which differs, and the warning is printed. With all bits
        // present the name is valid and nothing is said.
        if ((CpuFeatures() & detector_selection->features) != detector_selection->features)
            std::fprintf(stderr, "orvane: %s=%s: this processor cannot run these kernels; using %s\n", kKernelsVariable,
                         requested, choice.kernels.name);
    } else if (choice.request == KernelRequest::Unknown) {
        // The filter's names come first, then those only the detector has, so a name in both
        // tables is listed once.
        std::vector<std::string> known;
        for (const KernelSelection& s : KernelSelections()) known.emplace_back(s.name);
        for (const NameKernelSelection& s : NameKernelSelections())
            if (std::find(known.begin(), known.end(), s.name) == known.end()) known.emplace_back(s.name);
        std::string names;
        for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "orvane: %s=%s: no such kernel selection (%s); using %s\n", kKernelsVariable, requested,
                     names.c_str(), choice.kernels.name);
    } else if (choice.request == KernelRequest::CannotRun) {
        std::fprintf(stderr, "orvane: %s=%s: this processor cannot run these kernels; using %s\n", kKernelsVariable,
                     requested, choice.kernels.name);
    }
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args) {
    Options options;
    try {
        options = ParseArguments(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "orvane: %s\n", e.message.c_str());
        return 2;
    }
    // An explicit log level wins over the verbose option; with neither, the FFmpeg libraries stay
    // silent. This has to follow parsing, which supplies both values.
    av_log_set_level(options.choice.log_level.value_or(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET));
    PrefixLibraryLog();
    CheckKernelsVariable();
    InstallInterruptHandlers();
    try {
        return Run(options);
    } catch (const Failure& f) {
        // A Failure with an empty file concerns no file in particular, such as a failed
        // allocation, so only its cause is printed. Its own status becomes the exit status.
        if (f.file.empty()) std::fprintf(stderr, "orvane: %s\n", f.cause.c_str());
        else std::fprintf(stderr, "orvane: %s: %s\n", f.file.c_str(), f.cause.c_str());
        return f.status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "orvane: out of memory\n");
        return 1;
    }
    return 0;
}
