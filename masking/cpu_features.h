// Which instruction-set extensions the processor running the filter offers.
#pragma once

#include <cstdint>

enum CpuFeature : uint32_t {
    CpuSse2 = 1u << 0,
    CpuSse41 = 1u << 1,
    CpuAvx2 = 1u << 2,    // with the operating system saving the wide registers
    CpuAvx512 = 1u << 3,  // AVX-512 F and BW, with the operating system saving their registers
};

// Asks the processor on every call (a few cpuid instructions); keeps nothing, so loading the
// module runs no code of its own.
uint32_t CpuFeatures();
