// Detection from a plane of key classes against the filter itself: with the classes taken from
// the key tables, every map cell and every output pixel is the filter's.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "masking/class_detection.h"
#include "masking/filter_proc.h"
#include "masking/kernels.h"
#include "masking/key_colours.h"
#include "tests/test_frame.h"
#include "tests/work_map_fixture.h"

namespace {

// Compares detection driven by a plane of key classes with the filter working from pixels. Seeded
// random frames go through the whole filter, through its passes on maps the test holds, and
// through the class-driven passes on a second pair of maps; then the maps and output pixels must
// agree. A second test lays hand-made classes over a uniform picture to show which marks they
// give. Each frame's draws come from one generator, so adding or moving a draw changes the frames
// after it.
int16_t Near(std::mt19937& rng, int32_t v, int32_t spread) {
    return static_cast<int16_t>(v + static_cast<int32_t>(rng() % (2 * spread + 1)) - spread);
}

// Mostly key colours, exact or a few units off, with the rest random: triggers and confirms meet
// often enough for hits, blocks and pairs all over the frame.
PixelYC RandomKeyishPixel(std::mt19937& rng) {
    // Kinds 0 to 2 give a trigger colour and 3 to 5 a confirm colour, so on average three pixels
    // in four lie at or near a key. Spread is 0, 3 or 6 units for the whole pixel; at 0 the
    // modulus in Near is 1 and the key comes out exact.
    const int kind = static_cast<int>(rng() % 8);
    const int32_t spread = static_cast<int32_t>(rng() % 3) * 3;
    auto key = [&](const KeyColour& k) {
        // Braces evaluate left to right, so the three draws keep a fixed order and a seed gives
        // the same pixel with any compiler.
        return PixelYC{Near(rng, k.y, spread), Near(rng, k.cb, spread), Near(rng, k.cr, spread)};
    };
    switch (kind) {
        case 0:
        case 1:
        case 2: return key(TriggerKeys[rng() % 9]);
        case 3:
        case 4:
        case 5: return key(ConfirmKeys[rng() % 11]);
        case 6: return PixelYC{4096, static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
        default: return PixelYC{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
    }
}

struct Case {
    int32_t w, h, max_w, max_h;
    SettingValues settings;
};

Case RandomCase(std::mt19937& rng) {
    Case c;
    c.w = 1 + static_cast<int32_t>(rng() % 90);
    c.h = 1 + static_cast<int32_t>(rng() % 70);
    // The buffer is up to two units larger than the picture each way, so that picture width and
    // buffer stride often differ.
    c.max_w = c.w + static_cast<int32_t>(rng() % 3);
    c.max_h = c.h + static_cast<int32_t>(rng() % 3);
    c.settings = DefaultSettings();
    c.settings[ChatX] = static_cast<int32_t>(rng() % 40);
    c.settings[ChatY] = static_cast<int32_t>(rng() % 100);
    c.settings[NameFieldX] = static_cast<int32_t>(rng() % 100);
    c.settings[NameFieldY] = static_cast<int32_t>(rng() % 80);
    c.settings[Type] = 1 + static_cast<int32_t>(rng() % 3);
    c.settings[Fill1] = 1 + static_cast<int32_t>(rng() % 5);
    c.settings[Fill2] = 1 + static_cast<int32_t>(rng() % 5);
    // Zero stands twice, making exact matching two draws in five; luma and chroma draw separately,
    // so mixed pairs such as 0 and 500 occur too.
    const int32_t tolerances[] = {0, 0, 3, 8, 500};
    c.settings[LumaTolerance] = tolerances[rng() % 5];
    c.settings[ChromaTolerance] = tolerances[rng() % 5];
    return c;
}

TEST(ClassDetection, ExactClassesGiveTheFiltersMapsAndPixels) {
    std::mt19937 rng(17);
    int64_t hit_cells = 0;  // the frames must give the passes work
    for (int round = 0; round < 600; ++round) {
        const Case c = RandomCase(rng);
        TestFrame filtered(c.w, c.h, c.max_w, c.max_h);
        filtered.settings = c.settings;
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) filtered.In(x, y) = RandomKeyishPixel(rng);
        const std::vector<PixelYC> input = filtered.input;
        ASSERT_EQ(filtered.Run(), 1);

        // The filter's passes on maps of our own, and the class-driven passes on another pair.
        const Tolerances tolerances{c.settings[LumaTolerance], c.settings[ChromaTolerance]};
        const int kernel_choice = round % 2;
        const KernelSet kernels = kernel_choice ? BestKernels() : PlainKernels();
        // Both outputs start from the same marker value, so a pixel that one run paints and the
        // other skips shows up as a difference.
        std::vector<PixelYC> edit = input, painted(input.size(), kUntouched), from_classes(input.size(), kUntouched);
        FrameInfo frame{};
        frame.edit_image = edit.data();
        frame.temp_image = painted.data();
        frame.w = c.w;
        frame.h = c.h;
        frame.max_w = c.max_w;
        frame.max_h = c.max_h;
        WorkMapFixture filter_maps(c.max_w, c.max_h, c.h);
        RunPasses(frame, c.settings.data(), tolerances, filter_maps.maps, kernels);

        // Rows of the class plane are up to three bytes longer than the picture. Bytes that
        // ExactKeyClasses leaves alone stay 0xFF, every class bit set, so a pass reading them as
        // pixels would see extra keys.
        const int32_t class_stride = c.w + static_cast<int32_t>(rng() % 4);
        std::vector<uint8_t> classes(static_cast<size_t>(class_stride) * c.h, 0xFF);
        ExactKeyClasses(frame, tolerances, classes.data(), class_stride);
        frame.temp_image = from_classes.data();
        WorkMapFixture class_maps(c.max_w, c.max_h, c.h);
        RunPassesOnClasses(frame, c.settings.data(), ClassPlane{classes.data(), class_stride}, class_maps.maps,
                           kernels);

        SCOPED_TRACE(testing::Message() << "round " << round << ": " << c.w << "x" << c.h << " in " << c.max_w << "x"
                                        << c.max_h << ", type " << c.settings[Type] << ", tolerances "
                                        << tolerances.luma << "/" << tolerances.chroma);
        for (uint8_t cell : class_maps.marks) hit_cells += cell == MarkHit;
        ASSERT_EQ(filter_maps.marks, class_maps.marks);
        ASSERT_EQ(filter_maps.flags, class_maps.flags);
        ASSERT_EQ(painted, from_classes);
        // The whole buffers matched above; here only the visible part is compared with the
        // filter's own run, stepping by max_w, the row length of from_classes.
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x)
                ASSERT_EQ(from_classes[static_cast<size_t>(y) * c.max_w + x], filtered.Out(x, y)) << x << "," << y;
    }
    // Without enough hits the comparisons could pass on maps that are nearly empty.
    EXPECT_GT(hit_cells, 1000);
}

// What a class plane can say that the key tables cannot: classes alone decide, whatever the
// pixels hold.
TEST(ClassDetection, ClassesAloneDecideHitsAndCandidates) {
    struct Example {
        const char* what;
        uint8_t centre, right;  // classes of (5, 5) and (6, 5); every other pixel has none
        uint8_t expected_right;
    };
    // The right pixel is judged by its left neighbour: a trigger there makes it a hit if it is
    // itself a confirm, otherwise a candidate. Two confirms side by side give nothing, as neither
    // is a trigger.
    const Example examples[] = {
        {"trigger beside confirm", kCountsAsTrigger, kCountsAsConfirm, MarkHit},
        {"trigger beside nothing", kCountsAsTrigger, 0, MarkCandidate},
        {"both beside both", kCountsAsTrigger | kCountsAsConfirm, kCountsAsTrigger | kCountsAsConfirm, MarkHit},
        {"confirm beside confirm", kCountsAsConfirm, kCountsAsConfirm, MarkNone},
    };
    for (const Example& e : examples) {
        SCOPED_TRACE(e.what);
        constexpr int32_t w = 12, h = 10;
        std::vector<PixelYC> image(static_cast<size_t>(w) * h, kBackground), out(image.size());
        FrameInfo frame{};
        frame.edit_image = image.data();
        frame.temp_image = out.data();
        frame.w = frame.max_w = w;
        frame.h = frame.max_h = h;
        std::vector<uint8_t> classes(static_cast<size_t>(w) * h, 0);
        classes[5 * w + 5] = e.centre;
        classes[5 * w + 6] = e.right;
        SettingValues settings = DefaultSettings();
        settings[Type] = 1;
        WorkMapFixture maps(w, h, h);
        ClassDetection detection(frame, ClassPlane{classes.data(), w}, settings[NameFieldX], settings[NameFieldY],
                                 maps.maps);
        EXPECT_EQ(detection.ScanTo(h), h);
        EXPECT_EQ(maps.Cell(6, 5), e.expected_right);
        // The same rule seen from the other side: the centre needs a trigger on its right. In the
        // first example the right pixel is only a confirm, so the centre stays MarkNone while the
        // right one is a hit.
        const bool centre_hit = (e.right & kCountsAsTrigger) && (e.centre & kCountsAsConfirm);
        EXPECT_EQ(maps.Cell(5, 5), centre_hit ? MarkHit : (e.right & kCountsAsTrigger) ? MarkCandidate : MarkNone);
    }
}

}  // namespace
