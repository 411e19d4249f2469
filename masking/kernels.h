// The row kernels of the passes: a table of function pointers, filled with the plain kernels and
// overwritten entry by entry with faster ones the processor can run.
//
// Every fast kernel gives exactly the plain kernel's result, byte for byte, for any input: the
// plain kernels are the reference, and the passes written with them are the filter's definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "masking/host_records.h"
#include "masking/tolerances.h"

struct KernelSet {
    const char* name;

    // ScanTriggers on pixels 0..n-1 of a row: marks MarkCandidate in the eight cells around each
    // pixel of a trigger colour, at linear offsets with `stride` from `cells` (the row's cell 0).
    // Returns whether any pixel matched.
    bool (*scan_triggers_row)(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells,
                              ptrdiff_t stride);

    // ConfirmCandidates on cells 0..n-1 of a row: every MarkCandidate cell whose pixel has a confirm
    // colour becomes MarkHit. Returns whether any did.
    bool (*confirm_row)(const PixelYC* pixels, uint8_t* cells, int32_t n, Tolerances tolerances);

    // scan_triggers_row, which also notes which of the row's pixels have a confirm colour: bit
    // x % 8 of confirms[x / 8], for bytes 0..(n + 7) / 8 - 1, the unused bits of the last one 0.
    // For rows that will be confirmed: the fast sets test both tables in one look at each pixel.
    bool (*scan_noting_confirms_row)(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells,
                                     ptrdiff_t stride, uint8_t* confirms);

    // confirm_row on cells 0..n-1 of a row whose confirm colours scan_noting_confirms_row noted.
    bool (*confirm_noted_row)(const uint8_t* confirms, uint8_t* cells, int32_t n);

    // ExpandHits for the hits in cells 0..n-1 of rows k0..k1-1 whose flag is MarkHit, as
    // ExpandHitRows takes them: each hit writes its block of `code` into the ten rows above it, and
    // a row that held a hit sets the flags of those ten rows to `code`. `cells` is cell (0, 0) and
    // `flags` flag 0; rows are `stride` cells apart.
    void (*expand_rows)(uint8_t* cells, uint8_t* flags, int32_t k0, int32_t k1, int32_t n, ptrdiff_t stride,
                        uint8_t code);

    // PairPending on cells n down to 1 of a row: a MarkPending cell whose cell `distance` before
    // it is MarkPending too, or already `code`, gets `code`. Returns whether any cell did.
    bool (*pair_row)(uint8_t* cells, int32_t n, ptrdiff_t distance, uint8_t code);

    // PaintFrame on pixels 0..n-1 of a row, for every code but MarkBlur: fills MarkFill1 and
    // MarkFill2 cells with their colours and copies the others. MarkBlur pixels are left alone.
    void (*paint_row)(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1,
                      PixelYC colour2);

    // paint_row for frames too large to stay in the cache: long copied runs go out with streaming
    // stores, which do not read the lines they fill. The caller ends the pass with StoreFence().
    void (*paint_row_streaming)(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1,
                                PixelYC colour2);

    // PaintFrame's MarkBlur pixels of rows y0..y1-1 (0 <= y0 <= y1 <= h): writes VerticalBlur of
    // every view cell there holding MarkBlur into temp_image. `cells` is view cell (0, 0).
    void (*blur_frame)(const uint8_t* cells, const FrameInfo& frame, int32_t y0, int32_t y1);

    // The quotients of VerticalBlur, trunc(sums[i] / counts[i]) for i in 0..n-1, the way blur_frame
    // takes them, for counts of 1..21 and sums of such a count's samples (|sum| < 2^20). The
    // filter does not call it: the tests run it on every such sum and count.
    void (*blur_quotients)(const int32_t* sums, const int32_t* counts, int32_t* quotients, int32_t n);
};

// The plain kernels.
const KernelSet& PlainKernels();

// Orders the streaming stores of paint_row_streaming before every later store.
void StoreFence();

// One kernel selection: the kernels of an instruction set over those of the sets before it.
struct KernelSelection {
    const char* name;   // "plain", "sse2", ...: the KernelSet's name, and what ORVANE_KERNELS takes
    uint32_t features;  // the CpuFeature bits its kernels need, those of the selections before it included
    KernelSet (*kernels)();
};

// Every selection this build holds, from the plain kernels up, each needing the features of the
// one before (AVX2 and AVX-512 only in the native build). The kernel tests, the fuzz target and the
// benchmarks go through this table: adding an instruction set is one entry in kernels.cpp.
std::span<const KernelSelection> KernelSelections();

// The kernels for a set of CpuFeature bits: those of the last selection in the table whose
// features, and those of every selection before it, are all given. Tests and benchmarks pass
// fewer bits than the processor has to force a selection.
KernelSet SelectKernels(uint32_t cpu_features);

// What the filter runs: SelectKernels(CpuFeatures()), or in the native builds the selection that
// ORVANE_KERNELS names when the processor can run it (see ChooseKernels). The 32-bit module reads
// no environment variable.
KernelSet BestKernels();

// The feature bits whose kernels this build holds (AVX2 and AVX-512 only in the native build).
uint32_t BuiltKernelFeatures();

// The environment variable that forces a kernel selection in the native builds, for users who
// suspect a fast path and for bisecting: its value is a selection's name.
inline constexpr char kKernelsVariable[] = "ORVANE_KERNELS";

enum class KernelRequest {
    None,       // no selection asked for (no value, or an empty one)
    Taken,      // the named selection, which the processor runs
    Unknown,    // no selection of this build has the name
    CannotRun,  // the processor lacks an instruction set the named selection needs
};
struct KernelChoice {
    KernelSet kernels;
    KernelRequest request;
};
// The kernels for a requested selection name (or nullptr) on a processor with `cpu_features`: the
// named selection when the processor runs it, SelectKernels(cpu_features) otherwise.
KernelChoice ChooseKernels(const char* requested, uint32_t cpu_features);

// Plain kernels, the reference of every fast one.
bool ScanTriggersRowPlain(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells, ptrdiff_t stride);
bool ConfirmRowPlain(const PixelYC* pixels, uint8_t* cells, int32_t n, Tolerances tolerances);
bool ScanNotingConfirmsRowPlain(const PixelYC* pixels, int32_t n, Tolerances tolerances, uint8_t* cells,
                                ptrdiff_t stride, uint8_t* confirms);
bool ConfirmNotedRowPlain(const uint8_t* confirms, uint8_t* cells, int32_t n);
void ExpandRowsPlain(uint8_t* cells, uint8_t* flags, int32_t k0, int32_t k1, int32_t n, ptrdiff_t stride, uint8_t code);
bool PairRowPlain(uint8_t* cells, int32_t n, ptrdiff_t distance, uint8_t code);
void PaintRowPlain(const uint8_t* cells, const PixelYC* in, PixelYC* out, int32_t n, PixelYC colour1, PixelYC colour2);
void BlurFramePlain(const uint8_t* cells, const FrameInfo& frame, int32_t y0, int32_t y1);
void BlurQuotientsPlain(const int32_t* sums, const int32_t* counts, int32_t* quotients, int32_t n);

// The fast kernel sets, each complete (entries a set does not speed up hold the plain kernel).
const KernelSet& Sse2Kernels();
#if defined(ORVANE_HAVE_AVX2)
const KernelSet& Avx2Kernels();
KernelSet Avx512Kernels();  // the AVX2 set with wider scans and blur
#endif
