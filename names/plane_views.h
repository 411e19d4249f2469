// A frame's 8-bit Y'CbCr planes as each detector takes them: SubsampledPlanes (the key-colour
// classes), NamePlanes (the learned detector, with the frame's coding) and YuvPlanes (the
// key-colour text edges and the check's covered blocks). The same pointers, strides and chroma
// layout under three names; these are the conversions between them.
#pragma once

#include "names/leak_detector.h"
#include "names/name_planes.h"
#include "names/subsampled_classes.h"

NamePlanes NamePlanesOf(const SubsampledPlanes& planes, YcbcrCoding coding);
NamePlanes NamePlanesOf(const YuvPlanes& planes, YcbcrCoding coding);
YuvPlanes YuvPlanesOf(const SubsampledPlanes& planes);
// For planes whose Cb and Cr rows lie equally far apart (SubsampledPlanes has one stride for both),
// as every YuvPlanes the command and the page make.
SubsampledPlanes SubsampledPlanesOf(const YuvPlanes& planes);
