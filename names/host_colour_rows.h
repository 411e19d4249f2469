// The row conversions of the orvane tool as a small table of functions: the plain versions from
// host_colour.h, overwritten with faster ones the processor can run. Every fast version gives
// exactly the plain one's result, byte for byte, for any input.
#pragma once

#include <cstdint>

#include "masking/host_records.h"
#include "names/host_colour.h"

struct HostColourRows {
    const char* name;
    // As RgbRowToYc.
    void (*rgb_to_yc)(const uint8_t* rgb, PixelYC* out, int32_t width);
    // As YcRowWriteBack.
    RowChange (*write_back)(const PixelYC* before, const PixelYC* after, uint8_t* rgb, uint8_t* changed, int32_t width);
};

// The plain rows, with AVX2 ones over them when CpuAvx2 (masking/cpu_features.h) is given and the
// build has them. Tests pass fewer bits than the processor has to force the plain rows.
HostColourRows SelectHostColourRows(uint32_t cpu_features);

// SelectHostColourRows(CpuFeatures()): what the tool runs.
HostColourRows BestHostColourRows();
