/*
 * Looks up one setting in the filter's descriptor arrays by index, converting its label to UTF-8.
 */
#include "cli/host_labels.h"

#include "plugin/filter_entry.h"

SettingInfo DescribeSetting(int index) {
    const FilterDescriptor* d = GetFilterTable();
    return SettingInfo{Cp932ToUtf8(d->setting_labels[index]), d->setting_defaults[index], d->setting_minima[index],
                       d->setting_maxima[index]};
}
