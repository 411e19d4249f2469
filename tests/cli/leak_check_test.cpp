// The leak check's detector on small drawn frames: outlined names in every key pair are found,
// in 4:2:0 under each matrix and range; blurred and filled blocks and text without an outline are
// not, nor text a few steps off a key colour; a half-covered name still is. And the edge scan's SSE2
// version against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/media/ffmpeg.h"
#include "cli/pixel_font.h"
#include "masking/key_colours.h"
#include "masking/settings.h"
#include "names/contrast_edges.h"
#include "names/frame_masker.h"
#include "names/host_colour.h"
#include "names/leak_detector.h"
#include "names/leak_keys.h"
#include "names/matrix_coefficients.h"
#include "tests/cli/drawn_frames.h"

namespace {

std::vector<LeakBox> Find(const Planes& planes, const LeakKeys& keys) {
    EXPECT_TRUE(keys.colours() == planes.colours);
    LeakDetector detector(keys);
    return detector.Find(planes.view);
}

bool Overlaps(const LeakBox& b, const NamePlace& n) {
    return b.x < n.left + n.width && n.left < b.x + b.w && b.y < n.top + n.height && n.top < b.y + b.h;
}

const KeyColour kWhite = ConfirmKeys[0], kBlack = TriggerKeys[0];
const KeyColour kOrange = ConfirmKeys[3], kDarkBlue = TriggerKeys[1];

// The matrices are carried without libswscale, so that the page reads the same ones; they must be
// libswscale's for every colour space number, unknown ones included.
TEST(LeakKeys, CarriedCoefficientsAreLibswscales) {
    for (int space = -2; space <= 20; ++space) {
        const int* theirs = sws_getCoefficients(space);
        const int* ours = MatrixCoefficients(space);
        for (size_t i = 0; i < kBt601Coefficients.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << space << " " << i;
    }
    for (size_t i = 0; i < kBt601Coefficients.size(); ++i)
        EXPECT_EQ(sws_getCoefficients(AVCOL_SPC_SMPTE170M)[i], kBt601Coefficients[i]);
}

TEST(LeakDetector, FixturesFoundOrNot) {
    struct Case {
        const char* name;
        void (*draw)(Picture&, NamePlace&);
        bool found;
    };
    const Case cases[] = {
        {"visible name", [](Picture& p, NamePlace& n) { n = DrawName(p, "KAEDE", 40, 20, 1, kWhite, kBlack); }, true},
        {"visible name, larger",
         [](Picture& p, NamePlace& n) { n = DrawName(p, "ARIN", 30, 12, 3, kOrange, kDarkBlue); }, true},
        {"two-pixel outline",
         [](Picture& p, NamePlace& n) { n = DrawName(p, "YUKI", 30, 12, 2, kOrange, kDarkBlue, 2); }, true},
        {"blurred block",
         [](Picture& p, NamePlace& n) {
             n = DrawName(p, "KAEDE", 40, 20, 1, kWhite, kBlack);
             Mask(p, 1);
         },
         false},
        {"blurred block, larger",
         [](Picture& p, NamePlace& n) {
             n = DrawName(p, "ARIN", 30, 12, 3, kOrange, kDarkBlue);
             Mask(p, 1);
         },
         false},
        {"black block",
         [](Picture& p, NamePlace& n) {
             n = DrawName(p, "KAEDE", 40, 20, 1, kWhite, kBlack);
             Mask(p, 3);
         },
         false},
        {"dark blue block",
         [](Picture& p, NamePlace& n) {
             n = DrawName(p, "ARIN", 30, 12, 3, kOrange, kDarkBlue);
             Mask(p, 2);
         },
         false},
        {"white block on black",
         [](Picture& p, NamePlace& n) {
             FillRect(p, 20, 8, 120, 48, Rgb{0, 0, 0});
             n = DrawName(p, "KAEDE", 40, 20, 1, kWhite, kBlack);
             Mask(p, 4);
         },
         false},
        {"decoy without outline",
         [](Picture& p, NamePlace& n) { n = DrawName(p, "KAEDE", 40, 20, 2, kWhite, kBlack, 0); }, false},
        {"half covered",
         [](Picture& p, NamePlace& n) {
             n = DrawName(p, "KAEDE", 40, 20, 2, kWhite, kBlack);
             FillRect(p, n.left + n.width / 2, n.top - 2, n.width, n.height + 4, Rgb{255, 0, 255});
         },
         true},
        {"nothing",
         [](Picture&, NamePlace& n) {
             n = NamePlace{0, 0, kW, kH};
         },
         false},
    };
    const LeakKeys keys(PlaneColours{AVCOL_SPC_SMPTE170M, false});
    for (const Case& c : cases) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Picture p = Background(seed);
            NamePlace place{};
            c.draw(p, place);
            const std::vector<LeakBox> boxes = Find(Convert(p), keys);
            if (!c.found) {
                EXPECT_TRUE(boxes.empty()) << c.name << " seed " << seed << ": " << boxes.size() << " boxes, first at "
                                           << boxes[0].x << "," << boxes[0].y << " " << boxes[0].w << "x" << boxes[0].h;
                continue;
            }
            ASSERT_FALSE(boxes.empty()) << c.name << " seed " << seed;
            for (const LeakBox& b : boxes) EXPECT_TRUE(Overlaps(b, place)) << c.name << ": a box away from the name";
        }
    }
}

// Text in a colour a few steps off a key is found by every test of single samples after 4:2:0,
// and dropped only because its letters' median luma stays off the key; a name in the key itself
// is kept, and so is text of a pair whose keys lie too close in luma to judge.
TEST(LeakDetector, LettersOffTheKeyAsAWholeAreNoName) {
    struct Case {
        const char* name;
        Rgb letters;
        KeyColour outline;
        bool found;
    };
    const Rgb white = KeyRgb(kWhite), orange = KeyRgb(kOrange), teal = KeyRgb(ConfirmKeys[8]);
    const Case cases[] = {
        {"white on black", white, kBlack, true},
        {"near-white (245,245,245) on black", Rgb{245, 245, 245}, kBlack, false},
        {"cream (250,250,235) on black", Rgb{250, 250, 235}, kBlack, false},
        {"light orange on dark blue", orange, kDarkBlue, true},
        {"light orange 10 steps darker on dark blue",
         Rgb{static_cast<uint8_t>(orange.r - 10), static_cast<uint8_t>(orange.g - 10),
             static_cast<uint8_t>(orange.b - 10)},
         kDarkBlue, false},
        {"dark teal 8 steps darker on mid grey, a pair too close in luma to judge",
         Rgb{static_cast<uint8_t>(teal.r - 8), static_cast<uint8_t>(teal.g - 8), static_cast<uint8_t>(teal.b - 8)},
         TriggerKeys[7], true},
    };
    const LeakKeys keys(PlaneColours{AVCOL_SPC_SMPTE170M, false});
    LeakRules without_offset_test;
    without_offset_test.max_letter_offset = 255;
    for (const Case& c : cases)
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            Picture p = Background(seed);
            const NamePlace place = DrawName(p, "KAEDE", 40, 20, 2, c.letters, KeyRgb(c.outline));
            const Planes planes = Convert(p);
            LeakDetector any_colour(keys, without_offset_test);
            const std::vector<LeakBox> seen = any_colour.Find(planes.view);
            ASSERT_FALSE(seen.empty()) << c.name << " seed " << seed << ": not found even without the offset test";
            const std::vector<LeakBox> boxes = Find(planes, keys);
            EXPECT_EQ(!boxes.empty(), c.found) << c.name << " seed " << seed;
            for (const LeakBox& b : boxes) EXPECT_TRUE(Overlaps(b, place)) << c.name << ": a box away from the name";
        }
}

TEST(LeakDetector, EveryKeyPairUnderEveryMatrixAndRange) {
    struct Format {
        AVPixelFormat format;
        int space;
        bool full_range;
    };
    const Format formats[] = {{AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, false},
                              {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, false},
                              {AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, true},
                              {AV_PIX_FMT_YUV444P, AVCOL_SPC_SMPTE170M, false}};
    int pairs = 0;
    for (const Format& f : formats) {
        const LeakKeys keys(PlaneColours{f.space, f.full_range});
        int looked_for = 0;
        for (int l = 0; l < 11; ++l)
            for (int o = 0; o < 9; ++o) {
                if (!keys.HasPair(l, o)) continue;
                const KeyColour& letters = ConfirmKeys[l];
                const KeyColour& outline = TriggerKeys[o];
                ++pairs;
                ++looked_for;
                Picture p = Background(static_cast<uint32_t>(pairs));
                const NamePlace place = DrawName(p, "MIRA", 50, 22, 1, letters, outline);
                const Planes planes = Convert(p, f.format, f.space, f.full_range);
                const std::vector<LeakBox> boxes = Find(planes, keys);
                if (boxes.empty()) {
                    // What a detector taking every group saw, for the message.
                    LeakRules any;
                    any.min_edges = 1;
                    any.min_each_direction = 0;
                    any.max_letter_offset = 255;
                    LeakDetector all(keys, any);
                    for (const LeakBox& b : all.Find(planes.view))
                        ADD_FAILURE() << "group at " << b.x << "," << b.y << " " << b.w << "x" << b.h << ": " << b.edges
                                      << " edges";
                }
                ASSERT_FALSE(boxes.empty()) << "letters " << letters.y << "," << letters.cb << "," << letters.cr
                                            << " outline " << outline.y << "," << outline.cb << "," << outline.cr
                                            << " space " << f.space << (f.full_range ? " full" : " limited");
                for (const LeakBox& b : boxes)
                    EXPECT_TRUE(Overlaps(b, place)) << "a box away from the name at " << b.x << "," << b.y << " " << b.w
                                                    << "x" << b.h << ", background " << pairs;
            }
        // Most of the 99 pairs differ enough in luma to leave an edge.
        EXPECT_GE(looked_for, 80) << "space " << f.space;
    }
}

TEST(ContrastEdges, Sse2ListsTheSameEdgesAsPlain) {
#if defined(__SSE2__)
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        const int width = 1 + static_cast<int>(random() % 80);
        // Values at the extremes and near each other, so steps land on both sides of the threshold,
        // and rows that repeat the middle one in places, so edges go on along themselves.
        std::vector<std::vector<uint8_t>> rows(5, std::vector<uint8_t>(static_cast<size_t>(width)));
        for (int x = 0; x < width; ++x) {
            const uint32_t kind = random() % 4;
            rows[2][x] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(100 + random() % 40);
        }
        for (int r : {0, 1, 3, 4})
            for (int x = 0; x < width; ++x)
                rows[r][x] = random() % 3
                                 ? rows[2][x]
                                 : static_cast<uint8_t>(random() % 4 ? rows[2][x] + random() % 9 - 4 : random());
        const auto threshold = static_cast<uint8_t>(round % 7 == 0 ? random() % 256 : random() % 40);
        // Near the frame's top and bottom one or two rows are missing.
        const int top = static_cast<int>(random() % 3), bottom = static_cast<int>(random() % 3);
        RowsAround around{};
        for (int k = 0; k < 5; ++k) around.rows[k] = (k < top || k > 4 - bottom) ? nullptr : rows[k].data();
        std::vector<uint32_t> plain, fast;
        ContrastRowPlain(around, width, threshold, plain);
        ContrastRowSse2(around, width, threshold, fast);
        ASSERT_EQ(plain, fast) << "width " << width << " threshold " << int(threshold) << " rows "
                               << (around.rows[0] != nullptr) << (around.rows[1] != nullptr) << 1
                               << (around.rows[3] != nullptr) << (around.rows[4] != nullptr);
    }
#else
    GTEST_SKIP() << "no SSE2 in this build";
#endif
}

TEST(ContrastEdges, ScanListsTheSameEdgesAsPlainRowByRow) {
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const int width = 1 + static_cast<int>(random() % 70), height = 1 + static_cast<int>(random() % 9);
        const int stride = width + static_cast<int>(random() % 5);
        // Columns of a few values at the extremes and near each other, repeated down the plane
        // with some samples changed, so steps land on both sides of the threshold and go on along
        // themselves in places.
        std::vector<uint8_t> column(static_cast<size_t>(width));
        for (uint8_t& v : column) {
            const uint32_t kind = random() % 4;
            v = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(100 + random() % 40);
        }
        std::vector<uint8_t> plane(static_cast<size_t>(stride) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < stride; ++x)
                plane[static_cast<size_t>(y) * stride + x] =
                    x >= width || random() % 3
                        ? column[static_cast<size_t>(x % width)]
                        : static_cast<uint8_t>(random() % 2 ? column[x] + random() % 9 - 4 : random());
        const auto threshold = static_cast<uint8_t>(round % 7 == 0 ? random() % 256 : random() % 40);
        ContrastScan scan;
        scan.Start(plane.data(), stride, width, height, threshold);
        for (int y = 0; y < height; ++y) {
            RowsAround around{};
            for (int k = 0; k < 5; ++k)
                around.rows[k] =
                    (y + k - 2 >= 0 && y + k - 2 < height) ? &plane[static_cast<size_t>(y + k - 2) * stride] : nullptr;
            std::vector<uint32_t> plain, fast;
            ContrastRowPlain(around, width, threshold, plain);
            scan.Row(y, fast);
            ASSERT_EQ(plain, fast) << width << "x" << height << " row " << y << " threshold " << int(threshold);
        }
    }
}

TEST(LeakDetector, FindsTheSameBoxesWithThePlainRowScan) {
    std::mt19937 random(5);
    const LeakKeys keys(PlaneColours{AVCOL_SPC_SMPTE170M, false});
    const std::string words[] = {"KAEDE", "ARIN", "YUKI", "MO"};
    int found = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Picture p = Background(seed);
        for (int n = 0; n < 3; ++n)
            DrawName(p, words[random() % 4], static_cast<int>(random() % 120), static_cast<int>(random() % 48),
                     1 + static_cast<int>(random() % 2), ConfirmKeys[random() % 11], TriggerKeys[random() % 9],
                     static_cast<int>(random() % 3));
        const Planes planes = Convert(p);
        LeakDetector scan(keys), plain(keys, LeakRules{}, ContrastRowPlain);
        const std::vector<LeakBox> a = scan.Find(planes.view);
        const std::vector<LeakBox>& b = plain.Find(planes.view);
        ASSERT_EQ(a.size(), b.size()) << "seed " << seed;
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y && a[i].w == b[i].w && a[i].h == b[i].h &&
                        a[i].edges == b[i].edges)
                << "seed " << seed << " box " << i;
        found += static_cast<int>(a.size());
    }
    // The pictures hold names the detector finds, so the boxes compared are not all empty lists.
    EXPECT_GT(found, 0);
}

TEST(ContrastEdges, AnEdgeCountsWhereItGoesOnAlongItself) {
    // A step of 20 between columns 2 and 3 in the middle row; the rows around it step the same
    // way (s), the other way (b) or not at all (f). It counts where two of them step with it, the
    // nearer one included.
    const uint8_t f[6] = {50, 50, 50, 50, 50, 50};
    const uint8_t s[6] = {50, 50, 50, 70, 70, 70};
    const uint8_t b[6] = {70, 70, 70, 50, 50, 50};
    struct Case {
        const uint8_t* rows[5];
        bool edge;
    };
    const Case cases[] = {
        {{f, f, s, f, f}, false},
        {{s, s, s, f, f}, true},
        {{f, f, s, s, s}, true},
        {{f, s, s, s, f}, true},
        {{s, f, s, f, s}, false},
        {{f, s, s, f, f}, false},
        {{b, b, s, b, b}, false},
        {{nullptr, nullptr, s, s, s}, true},
        {{s, s, s, nullptr, nullptr}, true},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> edges;
        ContrastRowPlain(RowsAround{{c.rows[0], c.rows[1], c.rows[2], c.rows[3], c.rows[4]}}, 6, 16, edges);
        const bool found = std::find(edges.begin(), edges.end(), 2u << 1) != edges.end();
        EXPECT_EQ(found, c.edge) << (c.rows[0] == s) << (c.rows[1] == s) << (c.rows[3] == s) << (c.rows[4] == s);
    }
    // Across rows: a step between rows at columns 1 to 3 goes on along the row.
    const uint8_t top[6] = {50, 50, 50, 50, 50, 50}, under[6] = {50, 70, 70, 70, 50, 50};
    std::vector<uint32_t> edges;
    ContrastRowPlain(RowsAround{{nullptr, nullptr, top, under, nullptr}}, 6, 16, edges);
    EXPECT_EQ(edges, (std::vector<uint32_t>{1u << 1 | kEdgeBelow, 2u << 1 | kEdgeBelow, 3u << 1 | kEdgeBelow}));
}

}  // namespace
