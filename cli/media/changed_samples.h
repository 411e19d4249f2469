// The filter's changed pixels written into a frame of the output's own pixel format.
//
// Only samples that depend on a changed pixel are written: luma (or R, G and B) at each changed
// pixel, chroma for each chroma block that holds one, from the block's average colour, by the
// output's matrix and range at its bit depth. Every other sample, alpha included, keeps what the
// frame held.
#pragma once

#include <cstdint>

#include "cli/media/colour_tags.h"
#include "cli/media/ffmpeg.h"
#include "masking/cpu_features.h"
#include "names/changed_pixels.h"

// Whether WriteChangedSamples can write into frames of `format`: planar, semi-planar or packed
// YUV, grey or RGB, with or without alpha, each sample a byte or a 16-bit word of its own.
bool SamplesWritable(AVPixelFormat format);

// Any format SamplesWritable accepts. `rgb` holds the frame as packed RGB24 rows `rgb_stride`
// apart, the changed pixels as painted.
void WriteChangedSamples(AVFrame* out, const uint8_t* rgb, int rgb_stride, const ChangedPixels& changes,
                         const ColourTags& tags);

// The same for three-plane 8-bit YUV (yuv420p, yuv422p, yuv444p and their kin), faster: equal
// to WriteChangedSamples byte for byte. Kernels for the features in `cpu_features` do 4:2:0 rows
// (tests pass fewer bits than the processor has to force the plain code).
bool IsPlanarYuv8(AVPixelFormat format);
void WriteChangedSamplesYuv8(AVFrame* out, const uint8_t* rgb, int rgb_stride, const ChangedPixels& changes,
                             const ColourTags& tags, uint32_t cpu_features = CpuFeatures());
