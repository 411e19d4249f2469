#include "masking/filter_proc.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "masking/frame_checks.h"
#include "masking/kernels.h"
#include "masking/name_blocks.h"
#include "masking/painting.h"
#include "masking/settings.h"

namespace {
void* HeapAllocate(size_t bytes, void*) { return std::malloc(bytes); }
void HeapRelease(void* block, void*) { std::free(block); }
constexpr MapAllocator kHeapAllocator{HeapAllocate, HeapRelease, nullptr};
}  // namespace

const MapAllocator& HeapAllocator() { return kHeapAllocator; }

namespace {
// How far each pass's rows trail the pass before it, band by band:
// - a map row is final once the hits of the eleven rows below it are expanded (a block reaches ten
//   rows up, and from a hit near the left edge the last cells of the row above those), and a view
//   row, which holds map cells of the rows kViewOffset and kViewOffset + 1 above it, kViewOffset
//   rows earlier than its map row;
constexpr int32_t kViewLag = kBlockSize + 1 - kViewOffset;
// - a view row may be painted once the rows whose partners it holds are paired: with type 3 the
//   rows 11 and 12 below it, with type 2 the row below;
constexpr int32_t kPairLag = kPartnerRows + 1;
// - so that a band of rows can be painted when detection has scanned this far below it (a
//   scanned row is final two rows later).
constexpr int32_t kDetectionLead = kPairLag + kViewLag + 2;

// The passes go down the frame in bands of rows holding about this many bytes of image, so that
// painting reads a band's pixels while they are still in the processor's cache from detection.
// Bands of about 180 to 540 rows do equally well at 3840x2160; much smaller ones are slower. What
// bands save against whole-frame passes is in bench/README.md.
constexpr int64_t kBandBytes = int64_t{6} << 20;
}  // namespace

int32_t BandRows(const FrameInfo& frame) {
    const int64_t row_bytes = int64_t{frame.max_w} * static_cast<int64_t>(sizeof(PixelYC));
    if (row_bytes <= 0) return frame.h;
    return static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / row_bytes, 64, std::max(frame.h, 64)));
}

void RunPassesInBands(const FrameInfo& frame, const int32_t* settings, Tolerances tolerances, const WorkMaps& maps,
                      const KernelSet& kernels, int32_t band_rows) {
    NameTextDetection detection(frame, tolerances, settings[NameFieldX], settings[NameFieldY], maps, kernels);
    const auto scan_to = [](void* d, int32_t end) { return static_cast<NameTextDetection*>(d)->ScanTo(end); };
    RunPassesBehind(frame, settings, maps, kernels, band_rows, DetectionSteps{scan_to, &detection});
}

void RunPassesBehind(const FrameInfo& frame, const int32_t* settings, const WorkMaps& maps, const KernelSet& kernels,
                     int32_t band_rows, DetectionSteps steps) {
    const int32_t w = frame.w, h = frame.h;
    const int32_t type = settings[Type], fill1 = settings[Fill1], fill2 = settings[Fill2];
    const WorkMaps view = PaintView(maps);
    int32_t expanded = 0;  // map rows whose hits are expanded
    int32_t paired = 1;    // the next view row to pair; row 0 never is
    int32_t painted = 0;
    bool to_the_end = false;
    while (painted < h) {
        const int32_t end = band_rows < h - painted ? painted + band_rows : h;
        const int32_t scan_end = to_the_end || end > h - kDetectionLead ? h : end + kDetectionLead;
        const int32_t final_rows = steps.scan_to(steps.detection, scan_end);
        ExpandHitRows(maps, w, expanded, final_rows, type, fill1, kernels);
        expanded = final_rows;
        // View rows 0..view_final-1 are final; with every row expanded, all of them up to row h.
        const int32_t view_final = expanded == h ? h + 1 : expanded - kViewLag;
        int32_t paint_end = std::min(end, view_final);
        if (type != 1) {
            if (view_final > paired) PairPendingRows(view, w, paired, view_final - 1, type, fill1, kernels);
            paired = std::max(paired, view_final);
            paint_end = paired > h ? end : std::min(end, paired - kPairLag);
        }
        if (paint_end <= painted) {
            to_the_end = true;  // not reached with the lead above; finishing the passes ends the loop
            continue;
        }
        FillChatBandRows(view, w, h, settings[ChatX], settings[ChatY], fill2, painted, paint_end);
        PaintRows(view, frame, fill1, fill2, kernels, painted, paint_end);
        painted = paint_end;
    }
}

void RunPasses(const FrameInfo& frame, const int32_t* settings, Tolerances tolerances, const WorkMaps& maps,
               const KernelSet& kernels) {
    RunPassesInBands(frame, settings, tolerances, maps, kernels, BandRows(frame));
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
