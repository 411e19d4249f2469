// Runs the filter once on one drawn scene, for counting its instructions under callgrind
// (scripts/bench-count.sh): instruction counts do not drift with the machine's load as times do.
//
//   orvane_frame_once SCENE SELECTION [WIDTH HEIGHT]
// SELECTION names a kernel selection (plain, sse2, avx2, avx512) or is `best`, the best the
// processor runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "masking/cpu_features.h"
#include "masking/filter_proc.h"
#include "masking/kernels.h"

// The call whose inclusive count the script reads; kept out of line so that it has a name.
__attribute__((noinline)) int32_t FilterOneFrame(FilterDescriptor* instance, FrameInfo* frame,
                                                 const KernelSet& kernels) {
    return FilterProcWith(instance, frame, HeapAllocator(), kernels);
}

int main(int argc, char** argv) {
    std::string names;
    for (const KernelSelection& s : KernelSelections()) names += std::string(s.name) + "|";
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s SCENE %sbest [WIDTH HEIGHT]\n", argv[0], names.c_str());
        return 2;
    }
    const std::string selection = argv[2];
    const KernelChoice choice = ChooseKernels(selection == "best" ? nullptr : argv[2], CpuFeatures());
    if (choice.request == KernelRequest::Unknown || choice.request == KernelRequest::CannotRun) {
        std::fprintf(stderr, "%s: %s (%sbest)\n", argv[2],
                     choice.request == KernelRequest::Unknown ? "unknown selection" : "this processor cannot run it",
                     names.c_str());
        return 2;
    }
    const int32_t w = argc == 5 ? std::atoi(argv[3]) : 1920, h = argc == 5 ? std::atoi(argv[4]) : 1080;
    for (SceneKind kind : AllSceneKinds()) {
        if (std::strcmp(SceneName(kind), argv[1]) != 0) continue;
        Scene s = MakeScene(kind, w, h);
        std::vector<PixelYC> result(s.pixels.size());
        FilterDescriptor instance{};
        instance.setting_values = s.settings;
        FrameInfo frame = SceneFrame(s, result.data());
        const KernelSet& kernels = choice.kernels;
        if (FilterOneFrame(&instance, &frame, kernels) != 1) {
            std::fprintf(stderr, "the filter refused the frame\n");
            return 1;
        }
        std::printf("%s %dx%d %s\n", argv[1], w, h, kernels.name);
        return 0;
    }
    std::fprintf(stderr, "%s: unknown scene\n", argv[1]);
    return 2;
}
