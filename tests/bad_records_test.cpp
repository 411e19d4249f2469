// Records the module cannot address safely, and work maps that cannot be had: the callback returns
// the host's failure value 0, writes nothing and leaves the FrameInfo as it was.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "masking/fill_colour.h"
#include "masking/frame_checks.h"
#include "masking/work_maps.h"
#include "tests/test_allocator.h"
#include "tests/test_frame.h"

namespace {

// Real buffers of 16 x 16 pixels; the records below may claim other sizes, which the callback must
// refuse before touching a pixel.
constexpr int32_t kSide = 16;

// A frame with names, a strip and a band, so a pass that ran would change the result buffer.
struct Buffers {
    // The storage is 256 pixels whatever size a record claims, so a callback that believed a
    // larger claim would run past these vectors.
    std::vector<PixelYC> edit = std::vector<PixelYC>(kSide * kSide, kBackground);
    std::vector<PixelYC> temp = std::vector<PixelYC>(kSide * kSide, kUntouched);
    SettingValues settings = DefaultSettings();
    FilterInstance instance{};
    Buffers() {
        // Multiples of 3 alternate between even and odd, so bright and black pixels take turns: 0
        // is bright, 3 black, 6 bright.
        for (int i = 0; i < kSide * kSide; i += 3) edit[size_t(i)] = i % 2 ? PixelYC{0, 0, 0} : PixelYC{4096, 0, 0};
        settings[ChatX] = 2000;
        settings[ChatY] = 8;
        settings[NameFieldX] = 0;
        settings[NameFieldY] = 0;
        instance.setting_values = settings.data();
    }
    // The frame points into this object's vectors, so it must not outlive the Buffers. The claimed
    // sizes are stored unchecked, and the host fields get distinct values, 700 to 718, so that a
    // cleared or swapped one shows up.
    FrameInfo Frame(int32_t w, int32_t h, int32_t max_w, int32_t max_h) {
        FrameInfo f{};
        f.host_flags = 0x5A5A;
        for (int i = 0; i < 19; ++i) f.host_fields[i] = 700 + i;
        f.edit_image = edit.data();
        f.temp_image = temp.data();
        f.w = w, f.h = h, f.max_w = max_w, f.max_h = max_h;
        return f;
    }
};

// Field by field: on 64-bit hosts the record has padding, which value-initialisation need not clear.
bool SameFields(const FrameInfo& a, const FrameInfo& b) {
    // The image pointers are compared as addresses, so an exchange of the two buffers counts as a
    // difference even when their pixels are equal.
    return a.host_flags == b.host_flags && a.edit_image == b.edit_image && a.temp_image == b.temp_image && a.w == b.w &&
           a.h == b.h && a.max_w == b.max_w && a.max_h == b.max_h &&
           std::memcmp(a.host_fields, b.host_fields, sizeof a.host_fields) == 0;
}

// Which pointer the test sets to null before the call; NoImages clears both image pointers.
enum Pointer { AllPresent, NoInstance, NoSettings, NoEdit, NoTemp, NoImages };

struct BadRecord {
    const char* what;
    int32_t w, h, max_w, max_h;
    Pointer missing;
};

// Where a limit is under test the other sizes are raised along with it: w 32768 comes with max_w
// 32768, so w > max_w cannot be what refuses it. Rows with w or h 0 show that a frame without
// pixels still needs consistent sizes and settings.
const BadRecord kBadRecords[] = {
    {"w > max_w", 17, 10, 16, 16, AllPresent},
    {"h > max_h", 10, 17, 16, 16, AllPresent},
    {"w > max_w by one", 16, 16, 15, 16, AllPresent},
    {"w > max_w with h 0", 17, 0, 16, 16, AllPresent},
    {"h > max_h with w 0", 0, 17, 16, 16, AllPresent},
    {"w above 32767", 32768, 10, 32768, 16, AllPresent},
    {"h above 32767", 10, 32768, 16, 32768, AllPresent},
    {"max_w above 32767", 10, 10, 32768, 16, AllPresent},
    {"max_h above 32767", 10, 10, 16, 32768, AllPresent},
    {"max_w INT32_MAX", 10, 10, INT32_MAX, 16, AllPresent},
    {"max_h INT32_MAX", 10, 10, 16, INT32_MAX, AllPresent},
    {"max_w above 32767, empty frame", 0, 10, 40000, 16, AllPresent},
    {"max_w 0", 1, 1, 0, 16, AllPresent},
    {"max_h 0", 1, 1, 16, 0, AllPresent},
    {"max_w negative", 5, 5, -16, 16, AllPresent},
    {"max_h negative", 5, 5, 16, -16, AllPresent},
    {"max_w INT32_MIN", 5, 5, INT32_MIN, 16, AllPresent},
    {"w INT32_MAX", INT32_MAX, 5, INT32_MAX, 16, AllPresent},
    {"no instance", 10, 10, 16, 16, NoInstance},
    {"no settings", 10, 10, 16, 16, NoSettings},
    {"no settings, empty frame", 0, 0, 16, 16, NoSettings},
    {"no edit image", 10, 10, 16, 16, NoEdit},
    {"no temp image", 10, 10, 16, 16, NoTemp},
    {"no images", 1, 1, 16, 16, NoImages},
};

TEST(BadRecords, ReturnZeroAndWriteNothing) {
    for (const BadRecord& c : kBadRecords) {
        SCOPED_TRACE(c.what);
        Buffers b;
        const std::vector<PixelYC> edit_before = b.edit;
        FrameInfo frame = b.Frame(c.w, c.h, c.max_w, c.max_h);
        if (c.missing == NoEdit || c.missing == NoImages) frame.edit_image = nullptr;
        if (c.missing == NoTemp || c.missing == NoImages) frame.temp_image = nullptr;
        if (c.missing == NoSettings) b.instance.setting_values = nullptr;
        FrameInfo before;
        // The snapshot is taken after the pointers are cleared, so the nulls belong to the
        // expected state. Copying bytes rather than assigning carries any padding along, which the
        // memcmp of whole records below depends on.
        std::memcpy(&before, &frame, sizeof frame);
        TestAllocator allocator;

        EXPECT_EQ(FilterProcWith(c.missing == NoInstance ? nullptr : &b.instance, &frame, allocator.Get()), 0);
        EXPECT_EQ(std::memcmp(&before, &frame, sizeof frame), 0);
        for (PixelYC p : b.temp) ASSERT_EQ(p, kUntouched);
        EXPECT_EQ(std::memcmp(b.edit.data(), edit_before.data(), edit_before.size() * sizeof(PixelYC)), 0);
        // No request at all means the record was refused before any work map was asked for, not
        // after one was obtained and given back.
        EXPECT_EQ(allocator.requests, 0);
    }
}

TEST(BadRecords, NoFrameInfo) {
    Buffers b;
    TestAllocator allocator;
    EXPECT_EQ(FilterProcWith(&b.instance, nullptr, allocator.Get()), 0);
    // FilterProc takes no allocator argument, so the request count below speaks only for the
    // FilterProcWith call.
    EXPECT_EQ(FilterProc(&b.instance, nullptr), 0);
    EXPECT_EQ(FilterProc(nullptr, nullptr), 0);
    EXPECT_EQ(allocator.requests, 0);
}

// The limits themselves are accepted, and images are needed only for frames with pixels.
TEST(BadRecords, EdgesOfWhatIsAccepted) {
    // Negative sizes pass when w does not exceed max_w: -5 against -5 is an empty frame, whereas 5
    // against -16 in the table above is refused.
    const struct {
        const char* what;
        int32_t w, h, max_w, max_h;
        bool images;
    } cases[] = {
        {"one row 32767 wide", 32767, 1, 32767, 1, true},
        {"one column 32767 tall", 1, 32767, 1, 32767, true},
        {"empty frame without images", 0, 0, 16, 16, false},
        {"empty frame with max_w 0, no images", 0, 5, 0, 5, false},
        {"negative w with negative max_w", -5, 3, -5, 3, false},
        {"empty frame with max_h 0", 5, 0, 5, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases without images skip the product, since a negative max_w converted to size_t would
        // become a huge count.
        const size_t pixels = c.images ? size_t(c.max_w) * size_t(c.max_h) : 0;
        std::vector<PixelYC> edit(pixels, kBackground), temp(pixels, kUntouched);
        SettingValues settings = DefaultSettings();
        settings[ChatX] = 3;
        settings[ChatY] = 0;
        settings[Fill2] = White;
        FilterInstance instance{};
        instance.setting_values = settings.data();
        FrameInfo frame{};
        frame.edit_image = c.images ? edit.data() : nullptr;
        frame.temp_image = c.images ? temp.data() : nullptr;
        frame.w = c.w, frame.h = c.h, frame.max_w = c.max_w, frame.max_h = c.max_h;
        TestAllocator allocator;
        ASSERT_EQ(FilterProcWith(&instance, &frame, allocator.Get()), 1);
        // Success exchanges the two image pointers, so the painted buffer becomes the edit image.
        // With no images both are null before and after.
        EXPECT_EQ(frame.edit_image, c.images ? temp.data() : nullptr);
        EXPECT_EQ(frame.temp_image, c.images ? edit.data() : nullptr);
        EXPECT_EQ(allocator.requests, allocator.releases);
        if (c.images) {  // the band's three columns, the rest copied
            EXPECT_EQ(temp[0], FillColour(White));
            // The last pixel of the 32767-wide row is in column 32766, outside the band, and keeps
            // the background. In the one-column frame it is in column 0, so the band fills it too.
            EXPECT_EQ(temp[pixels - 1], c.w > 3 ? kBackground : FillColour(White));
        }
    }
}

// Within the 16-bit limits the maps always fit the address arithmetic, also of a 32-bit host.
TEST(BadRecords, LargestMapsFitThirtyTwoBitAddresses) {
    // Widths 1, 2 and 5 need margins of 44, 30 and 21 rows; from 6 on the usual 20 suffice. The
    // largest mark map is (20 + 32767 + 5) * 32767 = 1074495464 bytes, about half of INT32_MAX.
    for (int32_t max_w : {1, 2, 5, 6, 29, 32767})
        for (int32_t max_h : {1, 32767}) {
            SCOPED_TRACE(testing::Message() << max_w << "x" << max_h);
            const MapLayout layout = LayoutWorkMaps(max_w, max_h);
            EXPECT_TRUE(WorkMapsFit(max_w, max_h));
            // INT32_MAX stands in for the 32-bit ptrdiff_t limit, because WorkMapsFit compares
            // with the PTRDIFF_MAX of the machine running the test, which is far larger on a
            // 64-bit one.
            EXPECT_LE(layout.mark_bytes, size_t{INT32_MAX});
            // The margin must hold the deepest reach, 15 rows and 29 columns before the origin. At
            // width 1 it is met exactly: 44 cells for 44.
            EXPECT_GE(int64_t(layout.margin_rows) * max_w, 15 * int64_t(max_w) + 29);
        }
    EXPECT_FALSE(WorkMapsFit(0, 16));
    EXPECT_FALSE(WorkMapsFit(16, -1));
}

// Each of the two maps refused in turn, on a frame that would otherwise be painted throughout.
TEST(MapAllocation, FailureReturnsZeroWritesNothingLeaksNothing) {
    for (int refused : {1, 2}) {
        // Width 3 takes the deeper margin of 25 rows, width 40 the usual 20.
        for (int32_t max_w : {3, 40}) {
            SCOPED_TRACE(testing::Message() << "request " << refused << " max_w " << max_w);
            TestFrame frame(max_w, 20, max_w, 24);
            for (int32_t x = 0; x < frame.w; ++x) frame.In(x, 4) = x % 2 ? PixelYC{0, 0, 0} : PixelYC{4096, 0, 0};
            frame.settings[ChatX] = 2000;
            frame.settings[ChatY] = 10;
            const std::vector<PixelYC> input_before = frame.input;
            TestAllocator allocator;
            allocator.refuse_request = refused;
            frame.info.host_flags = 0x1357;
            // Built from scratch rather than copied from frame.info, so fields not set here, such
            // as host_fields, are expected to be zero.
            FrameInfo expected{};
            expected.host_flags = 0x1357;
            expected.edit_image = frame.input.data();
            expected.temp_image = frame.result.data();
            expected.w = frame.w, expected.h = frame.h, expected.max_w = frame.max_w, expected.max_h = frame.max_h;

            EXPECT_EQ(frame.RunWith(allocator.Get()), 0);
            EXPECT_TRUE(SameFields(frame.info, expected));
            for (PixelYC p : frame.result) ASSERT_EQ(p, kUntouched);
            EXPECT_EQ(frame.input, input_before);
            // Refusing request 1 must stop the pass before a second request, with nothing to
            // release. Refusing request 2 leaves one granted map, which must be released once: 2 -
            // 1 = 1.
            EXPECT_EQ(allocator.requests, refused);
            EXPECT_EQ(allocator.releases, refused - 1);
            EXPECT_TRUE(allocator.live.empty());
            EXPECT_EQ(allocator.foreign_releases, 0);

            // The same frame with both maps granted is painted, and both maps come back.
            TestAllocator granting;
            // This reuses the frame the refused run left untouched. It proves that the frame does
            // have something to paint, without which the unchanged result above would show
            // nothing.
            ASSERT_EQ(frame.RunWith(granting.Get()), 1);
            EXPECT_FALSE(ChangedPixels(frame).empty());
            EXPECT_EQ(granting.requests, 2);
            EXPECT_EQ(granting.releases, 2);
            EXPECT_TRUE(granting.live.empty());
        }
    }
}

}  // namespace
