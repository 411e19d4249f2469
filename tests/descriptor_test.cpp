// The descriptor as the host reads it: fields, setting arrays, code-page-932 strings, FilterInit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "masking/settings.h"
#include "plugin/filter_entry.h"

namespace {

// Checks the record that GetFilterTable hands out, field by field and array by array, then calls
// its init callback and compares the record's bytes before and after. Text goes through
// std::string so that contents are compared, not pointers, and no encoding is applied to the
// code-page-932 bytes. The tests share one record, so they depend on none of them changing it.
std::string Bytes(const char* s) { return std::string(s); }

// Compares addresses: an equal copy would not do.
TEST(Descriptor, SameRecordOnEveryCall) { EXPECT_EQ(GetFilterTable(), GetFilterTable()); }

TEST(Descriptor, Fields) {
    const FilterDescriptor& d = *GetFilterTable();
    EXPECT_EQ(d.flags, 0x40000);
    EXPECT_EQ(d.window_x, 0);
    EXPECT_EQ(d.window_y, 0);
    EXPECT_STREQ(d.name, "Orvane");
    EXPECT_EQ(d.setting_count, 9);
    EXPECT_EQ(d.checkbox_count, 0);
    // Although the count is 0, both checkbox arrays must exist and have a first element.
    ASSERT_NE(d.checkbox_labels, nullptr);
    EXPECT_STREQ(d.checkbox_labels[0], "");
    ASSERT_NE(d.checkbox_defaults, nullptr);
    EXPECT_EQ(d.checkbox_defaults[0], 1);
    EXPECT_NE(d.frame_callback, nullptr);
    EXPECT_NE(d.init_callback, nullptr);
    EXPECT_EQ(d.exit_callback, nullptr);
    EXPECT_EQ(d.update_callback, nullptr);
    EXPECT_EQ(d.window_callback, nullptr);
    EXPECT_EQ(d.setting_values, nullptr);
    EXPECT_EQ(d.checkbox_values, nullptr);
    EXPECT_EQ(d.extra_data, nullptr);
    EXPECT_EQ(d.extra_data_size, 0);
    EXPECT_EQ(Bytes(d.information), "Orvane version " ORVANE_TEST_VERSION);
    for (const void* field : d.further) EXPECT_EQ(field, nullptr);
}

TEST(Descriptor, SettingArrays) {
    const FilterDescriptor& d = *GetFilterTable();
    struct Row {
        const char* label;  // code-page-932 bytes
        int32_t default_value, minimum, maximum;
    };
    // The index serves all four arrays, so the rows must stand in the order of the settings. A hex
    // escape takes in as many hex digits as follow, so "\xe81" would be one escape; hence the
    // split before 1 and 2. The letters x and y are no hex digits and need none.
    const Row expected[SettingCount] = {
        {"\x83\x60\x83\x83\x83\x62\x83\x67x", 170, 0, 2000},  // チャットx
        {"\x83\x60\x83\x83\x83\x62\x83\x67y", 595, 0, 2000},  // チャットy
        {"\x83\x4c\x83\x83\x83\x89\x97\x93x", 853, 0, 2000},  // キャラ欄x
        {"\x83\x4c\x83\x83\x83\x89\x97\x93y", 496, 0, 2000},  // キャラ欄y
        {"\x83\x5e\x83\x43\x83\x76", 3, 1, 3},                // タイプ
        {"\x93\x68\x82\xe8"
         "1",
         1, 1, 5},  // 塗り1
        {"\x93\x68\x82\xe8"
         "2",
         2, 1, 5},                                        // 塗り2
        {"\x8b\x96\x97\x65\x96\xbe\x93\x78", 0, 0, 500},  // 許容明度
        {"\x8b\x96\x97\x65\x90\x46\x8d\xb7", 0, 0, 500},  // 許容色差
    };
    for (int i = 0; i < SettingCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bytes(d.setting_labels[i]), Bytes(expected[i].label));
        EXPECT_EQ(d.setting_defaults[i], expected[i].default_value);
        EXPECT_EQ(d.setting_minima[i], expected[i].minimum);
        EXPECT_EQ(d.setting_maxima[i], expected[i].maximum);
    }
    // The trailing letters and digits of the labels are ASCII.
    EXPECT_EQ(Bytes(d.setting_labels[ChatX]).back(), 'x');
    EXPECT_EQ(Bytes(d.setting_labels[Fill1]).back(), '1');
}

TEST(Descriptor, FilterInitReturnsOneAndChangesNothing) {
    FilterDescriptor& d = *GetFilterTable();
    unsigned char before[sizeof(FilterDescriptor)];
    // Copies pointers, not what they point to, so the comparison covers the record alone.
    std::memcpy(before, &d, sizeof d);
    FilterInstance instance{};
    EXPECT_EQ(d.init_callback(&instance), 1);
    // The callback must return 1 without needing an instance.
    EXPECT_EQ(d.init_callback(nullptr), 1);
    EXPECT_EQ(std::memcmp(before, &d, sizeof d), 0);
}

}  // namespace
