#include "masking/filter_proc.h"

#include <cstdlib>
#include <utility>

#include "masking/frame_checks.h"
#include "masking/kernels.h"
#include "masking/name_blocks.h"
#include "masking/painting.h"
#include "plugin/settings.h"

namespace {
void* HeapAllocate(size_t bytes, void*) { return std::malloc(bytes); }
void HeapRelease(void* block, void*) { std::free(block); }
constexpr MapAllocator kHeapAllocator{HeapAllocate, HeapRelease, nullptr};
}  // namespace

const MapAllocator& HeapAllocator() { return kHeapAllocator; }

void RunPasses(const FrameInfo& frame, const int32_t* settings, Tolerances tolerances, const WorkMaps& maps,
               const KernelSet& kernels) {
    DetectNameText(frame, tolerances, settings[NameFieldX], settings[NameFieldY], maps, kernels);
    ExpandHits(maps, frame.w, frame.h, settings[Type], settings[Fill1], kernels);

    const WorkMaps view = PaintView(maps);
    if (settings[Type] != 1) PairPending(view, frame.w, frame.h, settings[Type], settings[Fill1], kernels);
    FillChatBand(view, frame.w, frame.h, settings[ChatX], settings[ChatY], settings[Fill2]);
    PaintFrame(view, frame, settings[Fill1], settings[Fill2], kernels);
}

void RunPasses(const FrameInfo& frame, const int32_t* settings, Tolerances tolerances, const WorkMaps& maps) {
    RunPasses(frame, settings, tolerances, maps, BestKernels());
}

int32_t FilterProcWith(FilterInstance* instance, FrameInfo* frame, const MapAllocator& allocator,
                       const KernelSet& kernels) {
    // 0 is the host's failure value: it keeps its own frame and nothing of ours reaches it.
    if (!FrameIsAddressable(instance, frame)) return 0;

    // A frame without pixels has nothing to find or paint, so it needs no maps.
    if (frame->w > 0 && frame->h > 0) {
        const int32_t* settings = instance->setting_values;
        const Tolerances tolerances{settings[LumaTolerance], settings[ChromaTolerance]};

        // Without its maps a frame cannot be masked; passing it on unmasked would show the names.
        const MapLayout layout = LayoutWorkMaps(frame->max_w, frame->max_h);
        auto* mark_block = static_cast<uint8_t*>(allocator.allocate(layout.mark_bytes, allocator.context));
        if (mark_block == nullptr) return 0;
        auto* flag_block = static_cast<uint8_t*>(allocator.allocate(layout.flag_bytes, allocator.context));
        if (flag_block == nullptr) {
            allocator.release(mark_block, allocator.context);
            return 0;
        }
        ClearWorkMaps(layout, mark_block, flag_block, frame->max_w, frame->h);
        RunPasses(*frame, settings, tolerances, MapsAtOrigin(layout, mark_block, flag_block, frame->max_w), kernels);
        allocator.release(mark_block, allocator.context);
        allocator.release(flag_block, allocator.context);
    }

    std::swap(frame->edit_image, frame->temp_image);
    return 1;
}

int32_t FilterProcWith(FilterInstance* instance, FrameInfo* frame, const MapAllocator& allocator) {
    // The kernels are chosen once per call, from the processor running it.
    return FilterProcWith(instance, frame, allocator, BestKernels());
}

extern "C" int32_t ORVANE_CALLBACK FilterProc(FilterInstance* instance, FrameInfo* frame) {
    return FilterProcWith(instance, frame, HeapAllocator());
}
