// The frame callback: allocate the work maps, run the seven passes, hand the result to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "masking/detection.h"
#include "masking/host_records.h"
#include "masking/work_maps.h"

// Where the work maps come from. The product uses the C heap; tests substitute their own.
struct MapAllocator {
    void* (*allocate)(size_t bytes, void* context);
    void (*release)(void* block, void* context);
    void* context;
};

const MapAllocator& HeapAllocator();

// Runs the seven passes on maps that the caller allocated and cleared (so a caller may keep them
// and look at what was found), and paints the w x h frame of frame.temp_image. Each pass reads
// the settings it needs when it starts; the tolerances were read by the caller.
// Without a KernelSet it runs BestKernels(); tests and benchmarks pass one to force a selection.
void RunPasses(const FrameInfo& frame, const int32_t* settings, Tolerances tolerances, const WorkMaps& maps);
void RunPasses(const FrameInfo& frame, const int32_t* settings, Tolerances tolerances, const WorkMaps& maps,
               const KernelSet& kernels);

// RunPasses a band of rows at a time, from the top: each pass takes the rows the passes before it
// have finished, and a band is painted as soon as its rows are final. The result is the same for
// any band height (at least 1); with band_rows >= h each pass runs once over the whole frame.
void RunPassesInBands(const FrameInfo& frame, const int32_t* settings, Tolerances tolerances, const WorkMaps& maps,
                      const KernelSet& kernels, int32_t band_rows);
// The passes after detection (ExpandHits, PairPending, FillChatBand, PaintFrame) a band of rows at
// a time, as RunPassesInBands runs them, behind a detection that has marked the name strip and
// goes down the frame in steps: scan_to(detection, end) scans the rows up to end - 1 (end no more
// than h, and no less than at the last step) and returns how many rows from row 0 are final, h
// once end is h.
struct DetectionSteps {
    int32_t (*scan_to)(void* detection, int32_t end);
    void* detection;
};
void RunPassesBehind(const FrameInfo& frame, const int32_t* settings, const WorkMaps& maps, const KernelSet& kernels,
                     int32_t band_rows, DetectionSteps steps);
// The band height RunPasses takes for a frame: as many rows as keep a band's pixels in the cache
// between detection and painting.
int32_t BandRows(const FrameInfo& frame);

// FilterProc with the work maps taken from the given allocator. Returns 1 with the image pointers
// exchanged, or 0, with nothing written and the FrameInfo as it was, when FrameIsAddressable refuses
// the records or a work map cannot be allocated.
int32_t FilterProcWith(FilterInstance* instance, FrameInfo* frame, const MapAllocator& allocator);
// The same with the given kernels instead of BestKernels().
int32_t FilterProcWith(FilterInstance* instance, FrameInfo* frame, const MapAllocator& allocator,
                       const KernelSet& kernels);

extern "C" int32_t ORVANE_CALLBACK FilterProc(FilterInstance* instance, FrameInfo* frame);
