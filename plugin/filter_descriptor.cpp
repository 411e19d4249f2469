// The filter's descriptor: what the host lists, the nine trackbars and the two callbacks.
//
// Everything here is constant-initialised: the module runs no code of its own when it is loaded.
// Strings the host shows are code-page-932 bytes, written as escapes so no source encoding can
// change them.
#include "masking/filter_proc.h"
#include "masking/settings.h"
#include "plugin/filter_entry.h"

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION must come from the build"
#endif

namespace {

constexpr char kName[] = "Orvane";
constexpr char kInformation[] = "Orvane version " ORVANE_VERSION;

constexpr const char* kSettingLabels[SettingCount] = {
    "\x83\x60\x83\x83\x83\x62\x83\x67\x78",  // チャットx
    "\x83\x60\x83\x83\x83\x62\x83\x67\x79",  // チャットy
    "\x83\x4C\x83\x83\x83\x89\x97\x93\x78",  // キャラ欄x
    "\x83\x4C\x83\x83\x83\x89\x97\x93\x79",  // キャラ欄y
    "\x83\x5E\x83\x43\x83\x76",              // タイプ
    "\x93\x68\x82\xE8\x31",                  // 塗り1
    "\x93\x68\x82\xE8\x32",                  // 塗り2
    "\x8B\x96\x97\x65\x96\xBE\x93\x78",      // 許容明度
    "\x8B\x96\x97\x65\x90\x46\x8D\xB7",      // 許容色差
};
constexpr int32_t kSettingDefaults[SettingCount] = {170, 595, 853, 496, 3, 1, 2, 0, 0};
constexpr int32_t kSettingMinima[SettingCount] = {0, 0, 0, 0, 1, 1, 1, 0, 0};
constexpr int32_t kSettingMaxima[SettingCount] = {2000, 2000, 2000, 2000, 3, 5, 5, 500, 500};

// The filter has no check boxes; the host still expects both arrays to exist.
constexpr char kEmpty[] = "";
constexpr const char* kCheckboxLabels[1] = {kEmpty};
constexpr int32_t kCheckboxDefaults[1] = {1};

// Writable storage, as the host's own examples keep it, but filled at build time and never
// written by the filter.
constinit FilterDescriptor descriptor = {
    .flags = InformationFlag,
    .window_x = 0,
    .window_y = 0,
    .name = kName,
    .setting_count = SettingCount,
    .setting_labels = kSettingLabels,
    .setting_defaults = kSettingDefaults,
    .setting_minima = kSettingMinima,
    .setting_maxima = kSettingMaxima,
    .checkbox_count = 0,
    .checkbox_labels = kCheckboxLabels,
    .checkbox_defaults = kCheckboxDefaults,
    .frame_callback = FilterProc,
    .init_callback = FilterInit,
    .exit_callback = nullptr,
    .update_callback = nullptr,
    .window_callback = nullptr,
    .setting_values = nullptr,
    .checkbox_values = nullptr,
    .extra_data = nullptr,
    .extra_data_size = 0,
    .information = kInformation,
    .further = {},
};

}  // namespace

extern "C" FilterDescriptor* ORVANE_CDECL GetFilterTable(void) { return &descriptor; }

extern "C" int32_t ORVANE_CALLBACK FilterInit(FilterInstance*) { return 1; }
