// The module's two entry points beyond the frame callback.
#pragma once

#include "masking/host_records.h"

extern "C" {
ORVANE_EXPORT FilterDescriptor* ORVANE_CDECL GetFilterTable(void);
int32_t ORVANE_CALLBACK FilterInit(FilterInstance* instance);
}
