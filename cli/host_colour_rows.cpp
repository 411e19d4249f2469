/*
 * Starts from the plain row conversion and swaps in the AVX2 one only when the build defines
 * ORVANE_CLI_HAVE_AVX2 and the given feature bits include CpuAvx2.
 */
#include "cli/host_colour_rows.h"

#include "cli/host_colour.h"
#include "masking/cpu_features.h"

#if defined(ORVANE_CLI_HAVE_AVX2)
#include "cli/host_colour_avx2.h"
#endif

HostColourRows SelectHostColourRows(uint32_t cpu_features) {
    HostColourRows rows{"plain", RgbRowToYc};
#if defined(ORVANE_CLI_HAVE_AVX2)
    if (!(cpu_features & CpuAvx2)) return rows;
    rows.name = "avx2";
    rows.rgb_to_yc = avx2::RgbRowToYc;
#else
    (void)cpu_features;
#endif
    return rows;
}

HostColourRows BestHostColourRows() { return SelectHostColourRows(CpuFeatures()); }
