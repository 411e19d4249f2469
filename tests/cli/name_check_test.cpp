// The check's verdict on small drawn frames, decided by the learned name detector: names left
// visible, half covered or scaled down by the recorder are suspects; the filter's blurred blocks
// (with the streaks the blur draws of the name under it) and its solid fills are not, nor text
// that is no name. And the clusters' union-find against the plain walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/frame_check.h"
#include "masking/key_colours.h"
#include "names/name_clusters.h"
#include "tests/cli/drawn_frames.h"

namespace {

// Draws small pictures from numbered seeds, converts each to planes and passes it to one
// FrameFinder, then compares the suspect boxes with the rectangle where the name was drawn. The
// draw functions hand back the picture and report that rectangle through their second parameter. A
// second test skips drawing and detection and gives hand-made clusters straight to
// NameSuspects::Judge, so the edges of the rule can be hit exactly.
const KeyColour kWhite = ConfirmKeys[0], kBlack = TriggerKeys[0];
const KeyColour kOrange = ConfirmKeys[3], kDarkBlue = TriggerKeys[1];

// Both rectangles end before left + width and top + height, so boxes that merely touch do not
// overlap: a name at left 40 with width 60 and a box at x 100 fail on 100 < 100. A partial overlap
// is enough, since a found box need not fit the letters exactly.
bool Overlaps(const LeakBox& b, const NamePlace& n) {
    return b.x < n.left + n.width && n.left < b.x + b.w && b.y < n.top + n.height && n.top < b.y + b.h;
}

// The picture scaled by `factor` with bicubic filtering, as a recorder scales the game's frames.
Picture Scaled(const Picture& p, double factor) {
    Picture out;
    // The cast cuts off the fraction, so adding 0.5 rounds to the nearest pixel: 100 wide at two
    // thirds is 66.67, then 67.17, and becomes 67.
    out.width = static_cast<int>(p.width * factor + 0.5);
    out.height = static_cast<int>(p.height * factor + 0.5);
    // Three bytes a pixel and no padding between rows, which is why the strides below are width *
    // 3. The buffer must have its full size before sws_scale writes into it.
    out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    SwsContext* sws = sws_getContext(p.width, p.height, AV_PIX_FMT_RGB24, out.width, out.height, AV_PIX_FMT_RGB24,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    // Packed RGB lies in a single plane; the other three entries stay null with a stride of 0.
    const uint8_t* src[4] = {p.rgb.data(), nullptr, nullptr, nullptr};
    const int src_stride[4] = {p.width * 3, 0, 0, 0};
    uint8_t* dst[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {out.width * 3, 0, 0, 0};
    sws_scale(sws, src, src_stride, 0, p.height, dst, dst_stride);
    sws_freeContext(sws);
    return out;
}

std::string Describe(const std::vector<WeighedCluster>& clusters) {
    std::string s;
    for (const WeighedCluster& w : clusters) {
        const NameCluster& c = w.cluster;
        s += " [" + std::to_string(c.x0) + "," + std::to_string(c.y0) + " " + std::to_string(c.width()) + "x" +
             std::to_string(c.height()) + " pixels " + std::to_string(c.pixels) + " sure " + std::to_string(c.sure) +
             " peak " + std::to_string(c.peak) + " verdict " + std::to_string(w.logit) +
             (w.suspect ? " suspect]" : "]");
    }
    return s;
}

TEST(NameCheck, VerdictOnDrawnFrames) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table may capture nothing and get the
        // seed and the place as parameters.
        Picture (*draw)(uint32_t seed, NamePlace&);
        bool suspect;
    };
    const Case cases[] = {
        {"visible name",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "KAEDE", 40, 20, 2, kWhite, kBlack);
             return p;
         },
         true},
        {"visible name, larger, other keys",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "ARIN", 30, 12, 3, kOrange, kDarkBlue);
             return p;
         },
         true},
        {"half covered",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "KAEDE", 40, 20, 2, kWhite, kBlack);
             // The fill starts at the middle of the name and is as wide as the whole name, so it
             // hides the right half and runs on past the end, with two rows to spare above and
             // below. The place still spans the whole name, and a box on the visible left half
             // overlaps it.
             FillRect(p, n.left + n.width / 2, n.top - 2, n.width, n.height + 4, Rgb{255, 0, 255});
             return p;
         },
         true},
        {"scaled to two thirds by the recorder",
         [](uint32_t seed, NamePlace& n) {
             Picture big = Background(seed);
             big.width = kW;
             const NamePlace at = DrawName(big, "ARIN", 30, 12, 3, kWhite, kBlack);
             // The name was placed in the large picture, so its place is scaled along with it.
             // Left 30 and top 12 become 20 and 8; the integer division drops fractions, and the
             // added 1 keeps a width of 50, truly 33.3, from ending short at 33.
             n = NamePlace{at.left * 2 / 3, at.top * 2 / 3, at.width * 2 / 3 + 1, at.height * 2 / 3 + 1};
             return Scaled(big, 2.0 / 3.0);
         },
         true},
        {"blurred block with the streaks of the name under it",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "KAEDE", 40, 20, 2, kWhite, kBlack);
             // Masking comes after the drawing, so the block is made over a name that is already
             // there. The number selects the fill: 1 blur, 2 dark blue, 3 black, 4 white.
             Mask(p, 1);
             return p;
         },
         false},
        {"blurred block, larger name",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "ARIN", 30, 12, 3, kOrange, kDarkBlue);
             Mask(p, 1);
             return p;
         },
         false},
        {"black block",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "KAEDE", 40, 20, 2, kWhite, kBlack);
             Mask(p, 3);
             return p;
         },
         false},
        {"dark blue block",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "ARIN", 30, 12, 3, kOrange, kDarkBlue);
             Mask(p, 2);
             return p;
         },
         false},
        {"white block on black",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             // The black ground goes down before the name and the white block, so the block's
             // edges stand against black instead of the drawn background.
             FillRect(p, 20, 8, 120, 48, Rgb{0, 0, 0});
             n = DrawName(p, "KAEDE", 40, 20, 2, kWhite, kBlack);
             Mask(p, 4);
             return p;
         },
         false},
        {"decoy: outlined text in colours near no key",
         [](uint32_t seed, NamePlace& n) {
             Picture p = Background(seed);
             n = DrawName(p, "KAEDE", 40, 20, 2, Rgb{255, 230, 40}, Rgb{90, 20, 120});
             return p;
         },
         false},
        {"nothing",
         [](uint32_t seed, NamePlace& n) {
             n = NamePlace{0, 0, kW, kH};
             return Background(seed);
         },
         false},
    };
    // One finder judges all the pictures in turn, so nothing it keeps from one frame may change
    // the verdict on the next.
    FrameFinder finder;
    for (const Case& c : cases)
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            NamePlace place{};
            const Picture p = c.draw(seed, place);
            const Planes planes = Convert(p);
            const SortedBoxes found = finder.Find(planes.frame.get());
            // Checked before the two kinds of case part, so a box sorted into this list cannot
            // slip past the checks on suspects below.
            EXPECT_TRUE(found.left_by_pairing.empty());
            if (!c.suspect) {
                EXPECT_TRUE(found.suspects.empty()) << c.name << " seed " << seed << ":" << Describe(finder.clusters());
                continue;
            }
            EXPECT_FALSE(found.suspects.empty()) << c.name << " seed " << seed << ":" << Describe(finder.clusters());
            // Finding something is not enough: a single box off the name fails the case, even when
            // another box lies on it.
            for (const LeakBox& b : found.suspects)
                EXPECT_TRUE(Overlaps(b, place)) << c.name << " seed " << seed << ": a box away from the name at " << b.x
                                                << "," << b.y << " " << b.w << "x" << b.h;
        }
}

// The rule by hand on clusters made up to sit at its edges: each field one short of its least
// value fails. A mass hundreds of rows tall stays a suspect: names join the ground the network
// takes for text into such masses, and the check must not lose them there.
TEST(NameCheck, TheRuleByHandAtItsEdges) {
    const SuspectRule rule;
    const NameSuspects suspects(rule);
    // Builds a cluster that passes with any allowed height, so each case below spoils one value
    // alone. The last row is inclusive: height 12 gives y1 = 20 + 12 - 1 = 31.
    const auto cluster = [&](int32_t height) {
        NameCluster c{};
        c.x0 = 10, c.y0 = 20, c.x1 = 90, c.y1 = 20 + height - 1;
        c.sure_x0 = c.x0, c.sure_y0 = c.y0, c.sure_x1 = c.x1, c.sure_y1 = c.y1;
        c.pixels = 4000, c.sure = 1000, c.peak = rule.least_peak;
        c.down_steps = 500, c.right_steps = 1000;
        return c;
    };
    struct Case {
        const char* what;
        NameCluster c;
        bool suspect;
    };
    NameCluster few_sure = cluster(12), weak_peak = cluster(12), flat = cluster(12);
    few_sure.sure = rule.least_sure - 1;
    weak_peak.peak = rule.least_peak - 1;
    // With 1000 steps to the right the division is exact, and the steps down land one below the
    // least share the rule asks for.
    flat.down_steps = flat.right_steps * rule.least_down_per_mille / 1000 - 1;
    const Case cases[] = {
        {"a line of letters", cluster(12), true},
        {"as low as a letter may be", cluster(rule.least_height), true},
        {"a row lower", cluster(rule.least_height - 1), false},
        {"names joined with the ground, hundreds of rows", cluster(300), true},
        {"too few sure pixels", few_sure, false},
        {"too weak a peak", weak_peak, false},
        {"steps along the row only", flat, false},
    };
    for (const Case& c : cases) EXPECT_EQ(suspects.Judge(c.c), c.suspect) << c.what;
}

}  // namespace
