#include "names/plane_views.h"

NamePlanes NamePlanesOf(const SubsampledPlanes& planes, YcbcrCoding coding) {
    return NamePlanesOf(YuvPlanesOf(planes), coding);
}

NamePlanes NamePlanesOf(const YuvPlanes& planes, YcbcrCoding coding) {
    NamePlanes in;
    in.y = planes.y;
    in.u = planes.cb;
    in.v = planes.cr;
    in.y_stride = planes.y_stride;
    in.u_stride = planes.cb_stride;
    in.v_stride = planes.cr_stride;
    in.width = planes.width;
    in.height = planes.height;
    in.chroma_shift_x = planes.shift_x;
    in.chroma_shift_y = planes.shift_y;
    in.coding = coding;
    return in;
}

YuvPlanes YuvPlanesOf(const SubsampledPlanes& planes) {
    YuvPlanes yuv;
    yuv.width = planes.width;
    yuv.height = planes.height;
    yuv.y = planes.luma;
    yuv.cb = planes.cb;
    yuv.cr = planes.cr;
    yuv.y_stride = planes.luma_stride;
    yuv.cb_stride = yuv.cr_stride = planes.chroma_stride;
    yuv.shift_x = planes.shift_x;
    yuv.shift_y = planes.shift_y;
    return yuv;
}

SubsampledPlanes SubsampledPlanesOf(const YuvPlanes& planes) {
    return SubsampledPlanes{planes.y,     planes.y_stride, planes.cb,      planes.cr,     planes.cr_stride,
                            planes.width, planes.height,   planes.shift_x, planes.shift_y};
}
