// What the check says of the text pairing leaves visible on purpose, and the contact sheet's
// cut-outs: the report's line and JSON field, the verdicts and exit statuses of --check and of
// orvane check --type on small pictures and re-encoded clips of a title line above its name, and
// the cut-outs' size, enlargement, outline and sharpness.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/check_report.h"
#include "cli/contact_sheet.h"
#include "cli/media/png_file.h"
#include "cli/pending_note.h"
#include "cli/pixel_font.h"
#include "masking/key_colours.h"
#include "masking/mark_codes.h"
#include "names/host_colour.h"
#include "names/name_suspects.h"
#include "names/pairing_leftovers.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/json_value.h"

namespace {

// A line of text as the game draws it: one-pixel letters in a confirm colour with a one-pixel
// outline in a trigger colour.
struct Label {
    std::string text;
    int left, top;
};

Rgb KeyRgb(const KeyColour& k) {
    return YcToRgb(PixelYC{static_cast<int16_t>(k.y), static_cast<int16_t>(k.cb), static_cast<int16_t>(k.cr)});
}

// Sky-blue ground, brighter downwards, with soft waves across (the blur's seed pulls such a
// colour to grey), and the labels in white on black.
std::vector<uint8_t> DrawLabels(const std::vector<Label>& labels, int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const int wave = (x / 6 + y / 9) % 4 * 5;
            p[0] = static_cast<uint8_t>(70 + y / 4 + wave);
            p[1] = static_cast<uint8_t>(140 + y / 6 + wave);
            p[2] = static_cast<uint8_t>(230);
        }
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height);
    for (const Label& l : labels)
        DrawText(l.text, l.left + 1, l.top + 1, 1, [&](int x, int y) {
            if (x >= 0 && y >= 0 && x < width && y < height) mask[static_cast<size_t>(y) * width + x] = 1;
        });
    const Rgb letter = KeyRgb(ConfirmKeys[0]), outline = KeyRgb(TriggerKeys[0]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool on = mask[static_cast<size_t>(y) * width + x], near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = near || (nx >= 0 && ny >= 0 && nx < width && ny < height &&
                                    mask[static_cast<size_t>(ny) * width + nx]);
                }
            if (!on && !near) continue;
            const Rgb c = on ? letter : outline;
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return rgb;
}

constexpr int kWidth = 320, kHeight = 120;
// A title with its name 25 columns right and 11 rows down, as pairing type 3 pairs them; a name
// with no title; both.
const std::vector<Label> kTitleAndName = {{"HEALER", 60, 40}, {"ARIN", 85, 51}};
const std::vector<Label> kLoneName = {{"KAEDE", 200, 60}};

void WriteLabelsPng(const std::string& path, const std::vector<Label>& labels) {
    const std::vector<uint8_t> rgb = DrawLabels(labels, kWidth, kHeight);
    WritePng(path, path, rgb.data(), kWidth * 3, kWidth, kHeight);
}

std::vector<LeakBox> Boxes(int n) {
    std::vector<LeakBox> boxes;
    for (int i = 0; i < n; ++i) boxes.push_back(LeakBox{10 * i, 20, 30, 9, 40});
    return boxes;
}

TEST(CheckReport, TextLeftByPairingIsALineAndAFieldOfItsOwn) {
    struct Case {
        int type;
        std::vector<int> suspects, left;  // boxes of each kind, frame by frame
        std::string summary;              // all of it
    };
    const Case cases[] = {
        {3,
         {0, 0, 0},
         {2, 2, 1},
         "a: 3 frames checked\nno visible names found\n" + std::string(kCheckCannotSee) +
             "\ntitle lines left visible by pairing type 3: 3 frames\n"},
        {3,
         {0, 1, 0},
         {1, 0, 0},
         "a: 3 frames checked\n1 frame with suspected names, in 1 stretch:\n  00:00:01.0 1 frame (from frame 1)\n"
         "title lines left visible by pairing type 3: 1 frame\n"},
        {2,
         {0, 0, 0},
         {0, 1, 1},
         "a: 3 frames checked\nno visible names found\n" + std::string(kCheckCannotSee) +
             "\ntext left visible by pairing type 2: 2 frames\n"},
        {3,
         {0, 0, 0},
         {0, 0, 0},
         "a: 3 frames checked\nno visible names found\n" + std::string(kCheckCannotSee) + "\n"},
        {0,
         {1, 0, 0},
         {0, 0, 0},
         "a: 3 frames checked\n1 frame with suspected names, in 1 stretch:\n  00:00:00.0 1 frame (from frame 0)\n"},
    };
    for (const Case& c : cases) {
        CheckReport report(1, c.type);
        for (size_t f = 0; f < c.suspects.size(); ++f)
            report.Add(static_cast<int64_t>(f), static_cast<double>(f), Boxes(c.suspects[f]), Boxes(c.left[f]));
        EXPECT_EQ(report.Summary("a"), c.summary) << c.type;
        const JsonValue json = JsonReader::Parse(report.Json("a"));
        int flagged = 0, left = 0;
        for (size_t f = 0; f < c.suspects.size(); ++f) {
            flagged += c.suspects[f] > 0;
            left += c.left[f] > 0;
        }
        // The fields of a check without pairing stay as they were.
        EXPECT_EQ(json["frames_flagged"].number, flagged);
        EXPECT_EQ(json["frames"].items.size(), static_cast<size_t>(flagged));
        if (c.type == 0) {
            EXPECT_EQ(json.fields.count("left_by_pairing"), 0u);
            continue;
        }
        const JsonValue& by_pairing = json["left_by_pairing"];
        EXPECT_EQ(by_pairing["type"].number, c.type);
        EXPECT_EQ(by_pairing["frames_left"].number, left);
        ASSERT_EQ(by_pairing["frames"].items.size(), static_cast<size_t>(left));
        size_t listed = 0;
        for (size_t f = 0; f < c.left.size(); ++f) {
            if (c.left[f] == 0) continue;
            const JsonValue& frame = by_pairing["frames"][listed++];
            EXPECT_EQ(frame["frame"].number, static_cast<double>(f));
            ASSERT_EQ(frame["boxes"].items.size(), static_cast<size_t>(c.left[f]));
            EXPECT_EQ(frame["boxes"][0][3].number, 9);
        }
    }
}

// The blocks as the filter leaves them: a title's left unpainted over its letters, its name's
// painted 11 rows down and 25 columns right; a box with text edges on the title.
struct BlockScene {
    static constexpr int32_t kW = 120, kH = 60;
    std::vector<uint8_t> cells = std::vector<uint8_t>(static_cast<size_t>(kW) * kH, NoBlock);
    std::vector<TextEdge> edges;
    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, BlockCell c) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) cells[static_cast<size_t>(y) * kW + x] = c;
    }
    void Edges(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y < y1; y += 2)
            for (int32_t x = x0; x < x1; x += 3) edges.push_back(TextEdge{x, y, x + 1, y});
    }
};

TEST(PairingLeftovers, TextOnBlocksLeftForWantOfAPartner) {
    const LeakBox title{20, 10, 30, 9, 30};
    struct Case {
        const char* what;
        int type;
        void (*scene)(BlockScene&);
        bool left_by_pairing;
    };
    const Case cases[] = {
        {"a title above its painted name", 3,
         [](BlockScene& s) {
             s.Fill(15, 5, 55, 24, LeftUnpainted);
             s.Fill(40, 16, 80, 35, Painted);
             s.Edges(21, 11, 49, 18);
         },
         true},
        {"a title longer than its name: a third of it has a painted partner", 3,
         [](BlockScene& s) {
             s.Fill(15, 5, 55, 24, LeftUnpainted);
             s.Fill(40, 16, 55, 35, Painted);
             s.Edges(21, 11, 49, 18);
         },
         true},
        {"a name with no title: nothing painted at the offset", 3,
         [](BlockScene& s) {
             s.Fill(15, 5, 55, 24, LeftUnpainted);
             s.Edges(21, 11, 49, 18);
         },
         false},
        {"a title whose box also takes in a name the filter missed", 3,
         [](BlockScene& s) {
             s.Fill(15, 5, 38, 24, LeftUnpainted);
             s.Fill(40, 16, 80, 35, Painted);
             s.Edges(21, 11, 49, 18);
         },
         false},
        {"text whose every edge is painted over", 3,
         [](BlockScene& s) {
             s.Fill(15, 5, 80, 35, Painted);
             s.Edges(21, 11, 49, 18);
         },
         false},
        {"type 2: the first letters of a name, its rest painted", 2,
         [](BlockScene& s) {
             s.Fill(15, 5, 50, 24, LeftUnpainted);
             s.Fill(50, 5, 90, 24, Painted);
             s.Edges(21, 11, 49, 18);
         },
         false},
        {"type 2: a tag apart from the painted name after it", 2,
         [](BlockScene& s) {
             s.Fill(15, 5, 55, 24, LeftUnpainted);
             s.Fill(60, 5, 90, 24, Painted);
             s.Edges(21, 11, 49, 18);
         },
         true},
        {"type 1 leaves nothing unpainted on purpose", 1,
         [](BlockScene& s) {
             s.Fill(15, 5, 55, 24, LeftUnpainted);
             s.Fill(40, 16, 80, 35, Painted);
             s.Edges(21, 11, 49, 18);
         },
         false},
    };
    for (const Case& c : cases) {
        BlockScene scene;
        c.scene(scene);
        const SortedBoxes sorted =
            SortOnBlocks({title}, scene.edges, scene.cells.data(), BlockScene::kW, BlockScene::kH, c.type);
        EXPECT_EQ(sorted.left_by_pairing.size(), c.left_by_pairing ? 1u : 0u) << c.what;
        EXPECT_EQ(sorted.suspects.size(), c.left_by_pairing ? 0u : 1u) << c.what;
    }
}

// The preview's note on pending blocks says the title lines of painted names apart, and offers
// --type 1 only for the blocks with no partner.
TEST(PreviewPieces, TitleLinesAmongThePendingGroups) {
    const int w = 80, h = 40;
    std::vector<uint8_t> painted(static_cast<size_t>(w) * h, MarkNone);
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t code) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) painted[static_cast<size_t>(y) * w + x] = code;
    };
    fill(0, 0, 20, 10, MarkPending);  // a title: its name painted 11 rows down, 25 columns right
    fill(25, 11, 45, 21, MarkBlur);
    fill(60, 25, 70, 35, MarkPending);  // a lone block
    EXPECT_EQ(CountPendingGroups(painted, w, h), 2);
    EXPECT_EQ(CountPartnerGroups(painted, w, h, 3), 1);
    EXPECT_EQ(CountPartnerGroups(painted, w, h, 2), 0) << "type 2's partner lies on the same rows";
    const struct {
        int64_t groups, partners;
        int type;
        std::vector<std::string> said, not_said;
    } cases[] = {
        {2,
         1,
         3,
         {"2 blocks pending", "1 is the title line of a painted name, left visible by design",
          "1 has no partner and is left unpainted", "Try --type 1"},
         {}},
        {8, 8, 3, {"8 are the title lines of painted names, left visible by design"}, {"Try --type 1", "no partner"}},
        {3, 0, 3, {"These have none and are left unpainted", "Try --type 1"}, {"by design"}},
        {2, 2, 2, {"2 are the texts of painted names"}, {"title", "Try --type 1"}},
    };
    for (const auto& c : cases) {
        const std::string note = PendingNote(c.groups, c.type, c.partners);
        for (const std::string& s : c.said) EXPECT_NE(note.find(s), std::string::npos) << note;
        for (const std::string& s : c.not_said) EXPECT_EQ(note.find(s), std::string::npos) << note;
    }
}

std::string Text(const JsonValue& v, const char* field) {
    return v.fields.count(field) ? "has " + std::string(field) : "";
}

// Masking with --check: the title left by pairing type 3 is said apart, a name is a suspect.
TEST(OrvaneCheck, WhileMaskingTheTitleLeftByPairingIsNoSuspect) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::vector<Label> labels;
        const char* type;
        int status;
        int suspect_boxes, left_boxes;  // -1: no left_by_pairing field
    };
    std::vector<Label> both = kTitleAndName;
    both.insert(both.end(), kLoneName.begin(), kLoneName.end());
    const Case cases[] = {
        {"a title beside its covered name", kTitleAndName, "3", 0, 0, 1},
        {"a name with no title, left visible by type 3", kLoneName, "3", 3, 1, 0},
        {"both", both, "3", 3, 1, 1},
        {"type 1 covers both", kTitleAndName, "1", 0, 0, -1},
    };
    for (const Case& c : cases) {
        WriteLabelsPng(dir.Path("in.png"), c.labels);
        const RunResult run = RunOrvane({dir.Path("in.png"), "-o", dir.Path("out.png"), "--check", "--type", c.type,
                                         "--json", dir.Path("r.json"), "-y"});
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.stderr_text;
        const JsonValue json = JsonReader::Parse(ReadFileBytes(dir.Path("r.json")));
        size_t suspects = 0;
        for (const JsonValue& f : json["frames"].items) suspects += f["boxes"].items.size();
        EXPECT_EQ(suspects, static_cast<size_t>(c.suspect_boxes)) << c.what;
        if (c.left_boxes < 0) {
            EXPECT_EQ(Text(json, "left_by_pairing"), "") << c.what;
            continue;
        }
        const JsonValue& left = json["left_by_pairing"];
        EXPECT_EQ(left["type"].number, 3) << c.what;
        EXPECT_EQ(left["frames_left"].number, c.left_boxes > 0 ? 1 : 0) << c.what;
        if (c.left_boxes > 0) {
            ASSERT_EQ(left["frames"].items.size(), 1u) << c.what;
            const JsonValue& box = left["frames"][0]["boxes"][0];
            // The title's letters lie at x 61-96, y 41-47.
            EXPECT_LT(box[0].number, 70) << c.what;
            EXPECT_GT(box[0].number + box[2].number, 85) << c.what;
            EXPECT_LT(box[1].number, 45) << c.what;
        }
    }
}

// orvane check --type 3 on the masked picture, and on it re-encoded as users export it: the
// title beside its covered name (blurred or filled) is said apart, with exit status 0; without
// --type, or on the clip before masking, it is a suspect.
TEST(OrvaneCheck, OnAFileTheTitleBesideACoveredBlockIsNoSuspect) {
    ScratchDir dir;
    WriteLabelsPng(dir.Path("in.png"), kTitleAndName);
    auto left_frames = [&](const std::string& json) {
        const JsonValue report = JsonReader::Parse(ReadFileBytes(json));
        return report.fields.count("left_by_pairing") ? report["left_by_pairing"]["frames_left"].number : -1.0;
    };
    for (const char* fill : {"blur", "black", "darkblue"}) {
        const std::string masked = dir.Path(std::string("masked-") + fill + ".png");
        ASSERT_EQ(RunOrvane({dir.Path("in.png"), "-o", masked, "--fill1", fill, "-q"}).status, 0) << fill;
        const std::string json = dir.Path("r.json");
        const RunResult picture = RunOrvane({"check", masked, "--type", "3", "--json", json, "-y"});
        EXPECT_EQ(picture.status, 0) << fill << ": " << picture.stderr_text;
        EXPECT_EQ(left_frames(json), 1) << fill;
        EXPECT_EQ(RunOrvane({"check", masked, "--json", json, "-y"}).status, 3) << fill << ": no pairing named";
        EXPECT_EQ(left_frames(json), -1) << fill;
        for (const char* crf : {"18", "23"}) {
            const std::string clip = dir.Path(std::string(fill) + "-" + crf + ".mp4");
            ASSERT_EQ(RunFfmpeg({"-loop", "1", "-i", masked, "-frames:v", "4", "-c:v", "libx264", "-crf", crf,
                                 "-pix_fmt", "yuv420p", clip})
                          .status,
                      0);
            const RunResult run = RunOrvane({"check", clip, "--type", "3", "--json", json, "-y"});
            EXPECT_EQ(run.status, 0) << fill << " crf " << crf << ": " << run.stderr_text;
            EXPECT_EQ(left_frames(json), 4) << fill << " crf " << crf;
        }
    }
    // Before masking the name is visible beside its title: both are suspects, nothing is excused.
    const std::string unmasked = dir.Path("unmasked.mp4");
    ASSERT_EQ(RunFfmpeg({"-loop", "1", "-i", dir.Path("in.png"), "-frames:v", "4", "-c:v", "libx264", "-crf", "18",
                         "-pix_fmt", "yuv420p", unmasked})
                  .status,
              0);
    const std::string json = dir.Path("r.json");
    EXPECT_EQ(RunOrvane({"check", unmasked, "--type", "3", "--json", json, "-y"}).status, 3);
    EXPECT_EQ(left_frames(json), 0);
    // The check takes --type 2 or 3 and no other setting.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", unmasked, "--type", "1"}, {"check", unmasked, "--fill1", "black"}}) {
        const RunResult refused = RunOrvane(args);
        EXPECT_EQ(refused.status, 2) << args[2];
        EXPECT_NE(refused.stderr_text.find("no settings"), std::string::npos) << refused.stderr_text;
    }
    EXPECT_EQ(RunOrvane({"check", unmasked, "--type", "2", "--json", json, "-y"}).status, 3);
}

// Where the sheet holds a cut-out of the frame's pixels at (x0, y0), w x h, each k x k times:
// its top-left corner, or {-1, -1}.
std::pair<int, int> FindEnlarged(const RgbFrame& sheet, const std::vector<uint8_t>& frame, int frame_width, int x0,
                                 int y0, int w, int h, int k) {
    auto same = [&](int sx, int sy, int fx, int fy) {
        return std::equal(&sheet.rgb[(static_cast<size_t>(sy) * sheet.width + sx) * 3],
                          &sheet.rgb[(static_cast<size_t>(sy) * sheet.width + sx) * 3 + 3],
                          &frame[(static_cast<size_t>(fy) * frame_width + fx) * 3]);
    };
    for (int sy = 0; sy + h * k <= sheet.height; ++sy)
        for (int sx = 0; sx + w * k <= sheet.width; ++sx) {
            // Rows away from the outline (which lies one frame pixel outside the box): the
            // cut-out's first two rows and its last.
            bool match = true;
            for (int fy : {0, 1, h - 1})
                for (int fx = 0; fx < w && match; ++fx)
                    for (int d = 0; d < k * k && match; ++d)
                        match = same(sx + fx * k + d % k, sy + fy * k + d / k, x0 + fx, y0 + fy);
            if (match) return {sx, sy};
        }
    return {-1, -1};
}

TEST(ContactSheet, EachBoxIsCutOutEnlargedPixelForPixelAndOutlined) {
    ScratchDir dir;
    WriteLabelsPng(dir.Path("name.png"), kLoneName);
    const RunResult run =
        RunOrvane({"check", dir.Path("name.png"), "--json", dir.Path("r.json"), "--sheet", dir.Path("sheet.png")});
    ASSERT_EQ(run.status, 3) << run.stderr_text;
    const JsonValue report = JsonReader::Parse(ReadFileBytes(dir.Path("r.json")));
    ASSERT_EQ(report["frames"].items.size(), 1u);
    ASSERT_EQ(report["frames"][0]["boxes"].items.size(), 1u);
    const JsonValue& b = report["frames"][0]["boxes"][0];
    const int bx = static_cast<int>(b[0].number), by = static_cast<int>(b[1].number);
    const int bw = static_cast<int>(b[2].number), bh = static_cast<int>(b[3].number);

    // The cut-out: the box with its margins, enlarged as many times as fits, 2 to 4.
    const int w = bw + 2 * ContactSheet::kCropMargin, h = bh + 2 * ContactSheet::kCropMargin;
    const int k = ContactSheet::Enlargement(w, h);
    EXPECT_GE(k, ContactSheet::kMinEnlargement);
    EXPECT_LE(k, ContactSheet::kMaxEnlargement);
    EXPECT_LE(w * k, ContactSheet::kCropMaxWidth);
    const int x0 = bx - ContactSheet::kCropMargin, y0 = by - ContactSheet::kCropMargin;
    ASSERT_GE(x0, 0);
    ASSERT_GE(y0, 0);

    const std::vector<RgbFrame> sheets = DecodeAllFrames(dir.Path("sheet.png"));
    ASSERT_EQ(sheets.size(), 1u);
    const RgbFrame& sheet = sheets[0];
    const std::vector<uint8_t> frame = DrawLabels(kLoneName, kWidth, kHeight);
    const auto [sx, sy] = FindEnlarged(sheet, frame, kWidth, x0, y0, w, h, k);
    ASSERT_GE(sx, 0) << "no cut-out of the box at " << k << " times";
    // The thumbnail lies left of it, the whole frame's width (it is narrower than a tile).
    EXPECT_GE(sx, kWidth);
    // The outline: red one sheet pixel outside the box's enlarged edges, all round.
    auto red = [&](int x, int y) {
        const uint8_t* p = &sheet.rgb[(static_cast<size_t>(y) * sheet.width + x) * 3];
        return p[0] == 255 && p[1] == 40 && p[2] == 40;
    };
    const int left = sx + ContactSheet::kCropMargin * k - 1, right = sx + (ContactSheet::kCropMargin + bw) * k;
    const int top = sy + ContactSheet::kCropMargin * k - 1, bottom = sy + (ContactSheet::kCropMargin + bh) * k;
    for (int x = left; x <= right; ++x) {
        EXPECT_TRUE(red(x, top)) << x;
        EXPECT_TRUE(red(x, bottom)) << x;
    }
    for (int y = top; y <= bottom; ++y) {
        EXPECT_TRUE(red(left, y)) << y;
        EXPECT_TRUE(red(right, y)) << y;
    }
    // Inside the outline the frame's pixels, each a k x k square: no smoothing.
    for (int fy = by; fy < by + bh; ++fy)
        for (int fx = bx; fx < bx + bw; ++fx)
            for (int d = 0; d < k * k; ++d) {
                const int x = sx + (fx - x0) * k + d % k, y = sy + (fy - y0) * k + d / k;
                ASSERT_TRUE(std::equal(&sheet.rgb[(static_cast<size_t>(y) * sheet.width + x) * 3],
                                       &sheet.rgb[(static_cast<size_t>(y) * sheet.width + x) * 3 + 3],
                                       &frame[(static_cast<size_t>(fy) * kWidth + fx) * 3]))
                    << fx << "," << fy;
            }
    // Its time under it: text-coloured pixels in the rows below the cut-out.
    int text = 0;
    for (int y = sy + h * k; y < std::min(sheet.height, sy + h * k + 12); ++y)
        for (int x = sx; x < sx + w * k; ++x) {
            const uint8_t* p = &sheet.rgb[(static_cast<size_t>(y) * sheet.width + x) * 3];
            text += p[0] == 235 && p[1] == 235 && p[2] == 235;
        }
    EXPECT_GT(text, 20) << "the cut-out's time";
}

TEST(ContactSheet, EnlargementFitsTheCutOutBetweenTwoAndFourTimes) {
    const struct {
        int w, h, k;
    } cases[] = {
        {30, 20, 4}, {64, 32, 4}, {65, 20, 3}, {40, 33, 3}, {100, 40, 2}, {128, 64, 2}, {400, 200, 2}, {1, 1, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(ContactSheet::Enlargement(c.w, c.h), c.k) << c.w << "x" << c.h;
}

}  // namespace
