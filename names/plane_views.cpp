/*
 * Rewraps descriptions of planes field by field without touching a sample, so a result is usable
 * only while the frame's own buffers live. YuvPlanes is the middle form, through which
 * SubsampledPlanes reach NamePlanes.
 */
#include "names/plane_views.h"

NamePlanes NamePlanesOf(const SubsampledPlanes& planes, YcbcrCoding coding) {
    return NamePlanesOf(YuvPlanesOf(planes), coding);
}

NamePlanes NamePlanesOf(const YuvPlanes& p, YcbcrCoding coding) {
    // Fields are paired by name because neighbours share a type, and a swapped Cb and Cr would
    // still compile. The initialisers must keep the order in which the struct declares its fields.
    return NamePlanes{.y = p.y,
                      .u = p.cb,
                      .v = p.cr,
                      .y_stride = p.y_stride,
                      .u_stride = p.cb_stride,
                      .v_stride = p.cr_stride,
                      .width = p.width,
                      .height = p.height,
                      .chroma_shift_x = p.shift_x,
                      .chroma_shift_y = p.shift_y,
                      .coding = coding};
}

YuvPlanes YuvPlanesOf(const SubsampledPlanes& p) {
    return YuvPlanes{.width = p.width,
                     .height = p.height,
                     .y = p.luma,
                     .cb = p.cb,
                     .cr = p.cr,
                     .y_stride = p.luma_stride,
                     .cb_stride = p.chroma_stride,
                     .cr_stride = p.chroma_stride,
                     .shift_x = p.shift_x,
                     .shift_y = p.shift_y};
}

// Only the Cr stride is carried over, so unequal strides would make Cb rows be read from the wrong
// places.
SubsampledPlanes SubsampledPlanesOf(const YuvPlanes& p) {
    return SubsampledPlanes{.luma = p.y,
                            .luma_stride = p.y_stride,
                            .cb = p.cb,
                            .cr = p.cr,
                            .chroma_stride = p.cr_stride,
                            .width = p.width,
                            .height = p.height,
                            .shift_x = p.shift_x,
                            .shift_y = p.shift_y};
}
