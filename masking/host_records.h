// The host's records, as far as the filter touches them.
//
// The host is a 32-bit program, so the layout that matters is the 32-bit one; every offset of it is
// checked below when building for 32 bits. The native build keeps the same field order and types with
// its own pointer width, so a Linux stand-in host can drive the filter exactly as the real host does.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define ORVANE_CDECL __cdecl
// The host may call us with a stack aligned to 4 bytes only; realign so spilled SSE values stay aligned.
#define ORVANE_CALLBACK __attribute__((force_align_arg_pointer)) __cdecl
#else
#define ORVANE_CDECL
#define ORVANE_CALLBACK
#endif

#if defined(_WIN32)
#define ORVANE_EXPORT __declspec(dllexport)
#else
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// One pixel: luma 0 (black) to 4096 (white), chroma around 0. Values outside these ranges do occur.
struct PixelYC {
    int16_t y;
    int16_t cb;
    int16_t cr;
};

// The host's per-frame record. Only the two image pointers are ever written by the filter.
struct FrameInfo {
    int32_t host_flags;
    PixelYC* edit_image;  // the frame to process; on return, the buffer holding the result
    PixelYC* temp_image;  // a second buffer of the same geometry; the result is painted here
    int32_t w;            // frame size
    int32_t h;
    int32_t max_w;  // buffer size: max_w is the row stride of both images and of the work maps
    int32_t max_h;
    int32_t host_fields[19];  // the rest of the host's record; not used by the filter
};

struct FilterDescriptor;
// The host keeps its own copy of the record for the running filter, laid out like the descriptor.
using FilterInstance = FilterDescriptor;

using FrameCallback = int32_t(ORVANE_CDECL*)(FilterInstance* instance, FrameInfo* frame);
using InitCallback = int32_t(ORVANE_CDECL*)(FilterInstance* instance);
// Callbacks this filter never provides; their fields stay null.
using UnusedCallback = const void*;

// The host's filter record.
struct FilterDescriptor {
    int32_t flags;
    int32_t window_x;
    int32_t window_y;
    const char* name;
    int32_t setting_count;
    const char* const* setting_labels;
    const int32_t* setting_defaults;
    const int32_t* setting_minima;
    const int32_t* setting_maxima;
    int32_t checkbox_count;
    const char* const* checkbox_labels;
    const int32_t* checkbox_defaults;
    FrameCallback frame_callback;
    InitCallback init_callback;
    UnusedCallback exit_callback;
    UnusedCallback update_callback;
    UnusedCallback window_callback;
    int32_t* setting_values;  // filled by the host in its own record: the nine current values
    int32_t* checkbox_values;
    void* extra_data;
    int32_t extra_data_size;
    const char* information;
    // Further fields of the host's record (save hooks, handles, project hooks and reserved words);
    // this filter leaves every one of them 0.
    const void* further[13];
};

// Tells the host that `information` is filled.
inline constexpr int32_t InformationFlag = 0x40000;

}  // extern "C"

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(PixelYC) == 6);
static_assert(offsetof(PixelYC, y) == 0 && offsetof(PixelYC, cb) == 2 && offsetof(PixelYC, cr) == 4);

static_assert(offsetof(FrameInfo, edit_image) == 4);
static_assert(offsetof(FrameInfo, temp_image) == 8);
static_assert(offsetof(FrameInfo, w) == 12);
static_assert(offsetof(FrameInfo, h) == 16);
static_assert(offsetof(FrameInfo, max_w) == 20);
static_assert(offsetof(FrameInfo, max_h) == 24);
static_assert(sizeof(FrameInfo) == 104);

static_assert(offsetof(FilterDescriptor, flags) == 0);
static_assert(offsetof(FilterDescriptor, window_x) == 4);
static_assert(offsetof(FilterDescriptor, window_y) == 8);
static_assert(offsetof(FilterDescriptor, name) == 12);
static_assert(offsetof(FilterDescriptor, setting_count) == 16);
static_assert(offsetof(FilterDescriptor, setting_labels) == 20);
static_assert(offsetof(FilterDescriptor, setting_defaults) == 24);
static_assert(offsetof(FilterDescriptor, setting_minima) == 28);
static_assert(offsetof(FilterDescriptor, setting_maxima) == 32);
static_assert(offsetof(FilterDescriptor, checkbox_count) == 36);
static_assert(offsetof(FilterDescriptor, checkbox_labels) == 40);
static_assert(offsetof(FilterDescriptor, checkbox_defaults) == 44);
static_assert(offsetof(FilterDescriptor, frame_callback) == 48);
static_assert(offsetof(FilterDescriptor, init_callback) == 52);
static_assert(offsetof(FilterDescriptor, exit_callback) == 56);
static_assert(offsetof(FilterDescriptor, update_callback) == 60);
static_assert(offsetof(FilterDescriptor, window_callback) == 64);
static_assert(offsetof(FilterDescriptor, setting_values) == 68);
static_assert(offsetof(FilterDescriptor, checkbox_values) == 72);
static_assert(offsetof(FilterDescriptor, extra_data) == 76);
static_assert(offsetof(FilterDescriptor, extra_data_size) == 80);
static_assert(offsetof(FilterDescriptor, information) == 84);
static_assert(offsetof(FilterDescriptor, further) == 88);
static_assert(sizeof(FilterDescriptor) == 140);
#endif
