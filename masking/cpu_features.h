// Which instruction-set extensions the processor running the filter offers.
#pragma once

#include <cstdint>

enum CpuFeature : uint32_t {
    CpuSse2 = 1u << 0,
    CpuSse41 = 1u << 1,
    CpuAvx2 = 1u << 2,        // with the operating system saving the wide registers
    CpuAvx512 = 1u << 3,      // AVX-512 F and BW, with the operating system saving their registers
    CpuAvxVnni = 1u << 4,     // the VEX-coded int16 and int8 dot products on 32-byte registers
    CpuAvx512Vnni = 1u << 5,  // the same on 64-byte registers, with AVX-512 F and BW
};

// Asks the processor on every call (a few cpuid instructions); keeps nothing, so loading the
// module runs no code of its own.
uint32_t CpuFeatures();
