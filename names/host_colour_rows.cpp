/*
 * Starts from a table of plain row functions and swaps in the AVX2 pair, name included.
 */
#include "names/host_colour_rows.h"

#include "masking/cpu_features.h"
#include "names/host_colour.h"

#if defined(ORVANE_NAMES_HAVE_AVX2)
#include "names/host_colour_avx2.h"
#endif

HostColourRows SelectHostColourRows(uint32_t cpu_features) {
    HostColourRows rows{"plain", RgbRowToYc, YcRowWriteBack};
#if defined(ORVANE_NAMES_HAVE_AVX2)
    // Returning here keeps the plain rows, since AVX2 instructions would fault on a processor
    // without them.
    if (!(cpu_features & CpuAvx2)) return rows;
    rows.name = "avx2";
    rows.rgb_to_yc = avx2::RgbRowToYc;
    rows.write_back = avx2::YcRowWriteBack;
#else
    (void)cpu_features;
#endif
    return rows;
}

HostColourRows BestHostColourRows() { return SelectHostColourRows(CpuFeatures()); }
