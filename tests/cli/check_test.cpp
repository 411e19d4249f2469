// The leak check's reports and the check as a command: the summary's time ranges, the JSON report
// read back, the exit statuses, bad input refused with one line, reports never overwritten
// without -y, and --check while masking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/check_report.h"
#include "cli/media/png_file.h"
#include "cli/pixel_font.h"
#include "cli/sample_clip.h"
#include "masking/key_colours.h"
#include "names/check_verdict.h"
#include "names/cluster_features.h"
#include "names/host_colour.h"
#include "names/name_suspects.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/json_value.h"

namespace {

// Makes n boxes of one size that differ in place: Boxes(3) has its corners at (0,20), (10,21) and
// (20,22), so a report that repeats or swaps boxes cannot pass for a right one. Boxes(0) is the
// empty list the tests pass for a frame without suspects.
std::vector<LeakBox> Boxes(int n) {
    std::vector<LeakBox> boxes;
    for (int i = 0; i < n; ++i) boxes.push_back(LeakBox{10 * i, 20 + i, 30, 12, 40});
    return boxes;
}

TEST(CheckReport, ClockTimes) {
    // Times are rounded to the nearest tenth before they are split into fields, so a carry has to
    // run through: 72.96 becomes 73.0 and shows as 00:01:13.0, and 3599.96 fills up both seconds
    // and minutes and shows as one hour. A time below zero shows as zero.
    const std::pair<double, const char*> cases[] = {
        {0.0, "00:00:00.0"},   {0.04, "00:00:00.0"},    {0.05, "00:00:00.1"},    {72.44, "00:01:12.4"},
        {72.96, "00:01:13.0"}, {3599.96, "01:00:00.0"}, {36000.0, "10:00:00.0"}, {-1.0, "00:00:00.0"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(ClockTime(seconds), text) << seconds;
}

TEST(CheckReport, SuspectFramesInARowMakeOneRange) {
    // Ten frames a second from 72 s: frames 4-6, 9 and 11 hold suspects.
    CheckReport report;
    for (int frame = 0; frame < 12; ++frame) {
        // Frames 4, 5 and 6 get one, two and one boxes. A change in the number of boxes must not
        // split a stretch; only a frame without boxes ends it.
        const bool suspect = (frame >= 4 && frame <= 6) || frame == 9 || frame == 11;
        report.Add(frame, 72.0 + frame / 10.0, Boxes(suspect ? 1 + frame % 2 : 0));
    }
    EXPECT_EQ(report.frames_checked(), 12);
    // Counts flagged frames, not boxes: 4, 5, 6, 9 and 11 make five, although they hold eight
    // boxes together.
    EXPECT_EQ(report.frames_flagged(), 5);
    ASSERT_EQ(report.ranges().size(), 3u);
    EXPECT_EQ(report.ranges()[0].first_frame, 4);
    EXPECT_EQ(report.ranges()[0].last_frame, 6);
    EXPECT_EQ(report.ranges()[0].frames, 3);
    EXPECT_EQ(report.ranges()[2].first_frame, 11);
    const std::string summary = report.Summary("rec.mp4");
    EXPECT_NE(summary.find("rec.mp4: 12 frames checked\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("5 frames with suspected names, in 3 stretches"), std::string::npos) << summary;
    // A stretch runs from the time of its first frame to the time of its last: frame 4 is at 72.4
    // s and frame 6 at 72.6 s. The end is not the moment when frame 6 stops being shown.
    EXPECT_NE(summary.find("  00:01:12.4-00:01:12.6 3 frames (from frame 4)\n"), std::string::npos) << summary;
    // A stretch of one frame shows a single time, without a dash, and the word "frame" in the
    // singular.
    EXPECT_NE(summary.find("  00:01:12.9 1 frame (from frame 9)\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  00:01:13.1 1 frame (from frame 11)\n"), std::string::npos) << summary;
    // A report counts as complete until Stopped is called on it, which this test never does.
    EXPECT_TRUE(report.complete());
}

TEST(CheckReport, EveryNthFrameKeepsRangesAcrossTheFramesLeftOut) {
    // The argument is the step between the frames checked. The report needs it to know that frames
    // 9 and 12 are neighbours here, although their numbers are three apart.
    CheckReport report(3);
    for (int frame = 0; frame < 30; frame += 3)
        report.Add(frame, frame / 30.0, Boxes(frame >= 9 && frame <= 15 ? 1 : 0));
    ASSERT_EQ(report.ranges().size(), 1u);
    // Only checked frames are counted: 9, 12 and 15 make three, not the seven frames from 9 to 15.
    // The loop adds 0, 3, up to 27, which gives the ten frames of the summary below.
    EXPECT_EQ(report.ranges()[0].frames, 3);
    EXPECT_EQ(report.ranges()[0].last_frame, 15);
    EXPECT_NE(report.Summary("a").find("10 frames checked (one in 3)"), std::string::npos);
}

TEST(CheckReport, NothingFound) {
    CheckReport report;
    report.Add(0, 0.0, {});
    // Compares the whole text, so an extra line would fail too. The note on what the check cannot
    // see must be there even when no name is found.
    EXPECT_EQ(report.Summary("a.png"),
              std::string("a.png: 1 frame checked\nno visible names found\n") + kCheckCannotSee + "\n");
    const JsonValue json = JsonReader::Parse(report.Json("a.png"));
    EXPECT_EQ(json["frames_flagged"].number, 0);
    EXPECT_TRUE(json["frames"].items.empty());
    EXPECT_TRUE(json["ranges"].items.empty());
}

TEST(CheckReport, JsonReadsBackWithEveryFrameAndBox) {
    CheckReport report;
    report.Add(0, 0.0, {});
    // Frames 1 and 2 are neighbours and make one range, and frame 4 after the empty frame 3 makes
    // the second. The times are halves, which a double holds exactly, so they can be compared with
    // EXPECT_EQ after the trip through text.
    report.Add(1, 0.5, Boxes(2));
    report.Add(2, 1.0, Boxes(1));
    report.Add(3, 1.5, {});
    report.Add(4, 2.0, Boxes(3));
    // Stopping does not discard what was added before: the counts, ranges and boxes checked below
    // are all still in the report, next to the reason given here.
    report.Stopped("cannot decode video frame 5");
    // Quotes and a backslash must be escaped in JSON; reading the name back unchanged shows that
    // they were.
    const std::string name = "my \"clip\"\\2.mp4";
    const JsonValue json = JsonReader::Parse(report.Json(name));
    EXPECT_EQ(json["file"].text, name);
    EXPECT_EQ(json["frames_checked"].number, 5);
    EXPECT_EQ(json["frames_flagged"].number, 3);
    EXPECT_EQ(json["every"].number, 1);
    EXPECT_FALSE(json["complete"].boolean);
    EXPECT_EQ(json["stopped"].text, "cannot decode video frame 5");
    ASSERT_EQ(json["ranges"].items.size(), 2u);
    EXPECT_EQ(json["ranges"][0]["first_frame"].number, 1);
    EXPECT_EQ(json["ranges"][0]["last_frame"].number, 2);
    EXPECT_EQ(json["ranges"][0]["end"].number, 1.0);
    const JsonValue& frames = json["frames"];
    // Must be an ASSERT, since the loop indexes both lists with the same i and would run past the
    // shorter one.
    ASSERT_EQ(frames.items.size(), report.flagged().size());
    for (size_t i = 0; i < frames.items.size(); ++i) {
        const CheckedFrame& f = report.flagged()[i];
        EXPECT_EQ(frames[i]["frame"].number, f.frame);
        EXPECT_DOUBLE_EQ(frames[i]["time"].number, f.seconds);
        ASSERT_EQ(frames[i]["boxes"].items.size(), f.boxes.size());
        for (size_t b = 0; b < f.boxes.size(); ++b) {
            const JsonValue& box = frames[i]["boxes"][b];
            // A box is written as a bare array in the order x, y, w, h. The fifth value of a
            // LeakBox does not go into the report, hence exactly four numbers.
            ASSERT_EQ(box.items.size(), 4u);
            EXPECT_EQ(box[0].number, f.boxes[b].x);
            EXPECT_EQ(box[1].number, f.boxes[b].y);
            EXPECT_EQ(box[2].number, f.boxes[b].w);
            EXPECT_EQ(box[3].number, f.boxes[b].h);
        }
    }
    EXPECT_NE(report.Summary("x").find("stopped early: cannot decode video frame 5"), std::string::npos);
}

// A picture of grass-green noise, with a name in white letters and a black outline when asked.
void WriteNamePng(const std::string& path, bool with_name, int width = 200, int height = 60) {
    // Rows are packed with no padding, three bytes a pixel, so pixel (x, y) starts at (y * width +
    // x) * 3. The stride of width * 3 given to WritePng relies on this.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int i = 0; i < width * height; ++i) {
        // The noise comes from the pixel's index and not from a random source, so the picture is
        // the same in every run. Red stays in 50-66, green in 150-172 and blue in 90-100. At the
        // default size the largest product is 11999 * 104729 = 1256643271, which still fits an
        // int.
        rgb[3 * i] = static_cast<uint8_t>(50 + (i * 7919) % 17);
        rgb[3 * i + 1] = static_cast<uint8_t>(150 + (i * 104729) % 23);
        rgb[3 * i + 2] = static_cast<uint8_t>(90 + (i * 31) % 11);
    }
    if (with_name) {
        // Writes without checking bounds; the loops below call it only for pixels inside the
        // border.
        auto put = [&](int x, int y, Rgb c) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        };
        // The letters go into a mask first, one byte a pixel, because the outline of a pixel
        // depends on letter pixels to its right and below, which a single pass over the colours
        // would not have drawn yet.
        std::vector<uint8_t> mask(rgb.size() / 3);
        DrawText("KAEDE", 40, 20, 2, [&](int x, int y) { mask[static_cast<size_t>(y) * width + x] = 1; });
        // Leaves out a border of one pixel all round, so that the look at the eight neighbours
        // below never leaves the mask.
        for (int y = 1; y + 1 < height; ++y)
            for (int x = 1; x + 1 < width; ++x) {
                // Letter pixels are settled first; without the continue they would count as near
                // themselves and be painted black.
                if (mask[static_cast<size_t>(y) * width + x]) {
                    put(x, y, Rgb{255, 255, 255});
                    continue;
                }
                // True when a letter pixel lies in the 3 by 3 square around this one, corners
                // included, which makes the outline one pixel wide.
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) near = near || mask[static_cast<size_t>(y + dy) * width + x + dx];
                if (near) put(x, y, Rgb{0, 0, 0});
            }
    }
    WritePng(path, path, rgb.data(), width * 3, width, height);
}

// Directory listings come in no fixed order, so both sides of a comparison go through this. It
// takes a copy and leaves the caller's list alone.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(OrvaneCheck, ExitStatusSaysWhetherNamesWereFound) {
    ScratchDir dir;
    WriteNamePng(dir.Path("name.png"), true);
    WriteNamePng(dir.Path("clean.png"), false);
    const std::string clip = dir.Path("clip.mp4");
    // Six frames of 320 by 192 with the names drawn in; the frame counts expected further down
    // follow from the six.
    WriteSampleClip(clip, true, 320, 192, 6);

    const RunResult clean = RunOrvane({"check", dir.Path("clean.png"), "--json", dir.Path("clean.json")});
    // Status 0 means checked and nothing found, and 3 means names were found. A failed run must be
    // told apart from both.
    EXPECT_EQ(clean.status, 0) << clean.stderr_text;
    EXPECT_EQ(JsonReader::Parse(ReadFileBytes(dir.Path("clean.json")))["frames_checked"].number, 1);

    const RunResult name = RunOrvane({"check", dir.Path("name.png"), "--json", dir.Path("name.json")});
    EXPECT_EQ(name.status, 3) << name.stderr_text;
    const JsonValue found = JsonReader::Parse(ReadFileBytes(dir.Path("name.json")));
    // Stops the test when no frame was reported, as the next lines index into the first one.
    ASSERT_EQ(found["frames"].items.size(), 1u);
    const JsonValue& box = found["frames"][0]["boxes"][0];
    // The name's letters lie at x 40-97, y 20-33.
    EXPECT_LT(box[0].number, 60);
    // With the check before it this asks that the box spans x 60 to 80, the middle of the name.
    // The bounds are loose on purpose, so a box somewhat wider or narrower than the letters still
    // passes.
    EXPECT_GT(box[0].number + box[2].number, 80);
    EXPECT_LT(box[1].number, 30);

    // The sample's names in every frame; a sheet of them, one in two frames checked.
    const RunResult video =
        RunOrvane({"check", clip, "--json", dir.Path("clip.json"), "--sheet", dir.Path("sheet.png"), "--every", "2"});
    EXPECT_EQ(video.status, 3) << video.stderr_text;
    const JsonValue report = JsonReader::Parse(ReadFileBytes(dir.Path("clip.json")));
    // One in two of six frames leaves 0, 2 and 4.
    EXPECT_EQ(report["frames_checked"].number, 3);
    EXPECT_EQ(report["frames_flagged"].number, 3);
    // Reports give the frame's number in the clip, not its place among the checked ones: the
    // second entry is frame 2, and its time is two frame lengths into the clip.
    EXPECT_EQ(report["frames"][1]["frame"].number, 2);
    EXPECT_NEAR(report["frames"][1]["time"].number, 2.0 / kSampleRate, 1e-3);
    const std::vector<RgbFrame> sheet = DecodeAllFrames(dir.Path("sheet.png"));
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_GT(sheet[0].width, 320) << "three tiles side by side";
    // Lists the whole folder, so a temporary file left behind by one of the three runs would fail
    // the test as well.
    EXPECT_EQ(Sorted(dir.Entries()),
              Sorted({"name.png", "clean.png", "clip.mp4", "clean.json", "name.json", "clip.json", "sheet.png"}));
}

// Several detectors at once find what one finds, and the report lists the frames in order.
TEST(OrvaneCheck, ThreadsFindWhatOneFinds) {
    ScratchDir dir;
    const std::string clip = dir.Path("clip.mp4");
    WriteSampleClip(clip, true, 320, 192, 12);
    std::vector<std::string> reports;
    // Both runs read the same clip and differ only in the thread count and the report's own name,
    // so the reports can be compared byte for byte.
    for (const char* threads : {"1", "4"}) {
        const std::string json = dir.Path(std::string("r") + threads + ".json");
        const RunResult run = RunOrvane({"check", clip, "--json", json, "-filter_threads", threads});
        EXPECT_EQ(run.status, 3) << run.stderr_text;
        reports.push_back(ReadFileBytes(json));
    }
    EXPECT_EQ(reports[1], reports[0]);
    const JsonValue report = JsonReader::Parse(reports[0]);
    ASSERT_EQ(report["frames"].items.size(), 12u);
    // With several threads the frames may be finished out of order; entry i must still be frame i.
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(report["frames"][i]["frame"].number, static_cast<double>(i));
}

// The rule the check decides by may be given for tuning it; a value it cannot read is refused with
// one line, before any report is written, and a rule given is the one used: one that takes every
// cluster of 16 name pixels flags the sample's frames, one that asks for more sure pixels than a
// frame has flags none.
TEST(OrvaneCheck, TheRuleFromTheEnvironmentIsReadOrRefused) {
    ScratchDir dir;
    const std::string clip = dir.Path("clip.mp4");
    WriteSampleClip(clip, true, 320, 192, 2);
    const std::string json = dir.Path("r.json");
    struct Case {
        const char* rule;
        int status;
        const char* said;
    };
    // The refused cases are five numbers, seven numbers, a word, a negative number and one above
    // the largest 32-bit int. The two accepted rules differ only in the third number: 100000000 is
    // far more than the 320 * 192 = 61440 pixels of a frame.
    const Case cases[] = {
        {"1000000,16,64,1600000,9", 2, "takes six whole numbers"},
        {"1000000,16,64,1600000,9,200,7", 2, "takes six whole numbers"},
        {"1000000,16,64,1600000,9,x", 2, "takes six whole numbers"},
        {"1000000,16,-1,1600000,9,200", 2, "from 0 to 2147483647"},
        {"1000000,16,64,1600000,9,3000000000", 2, "from 0 to 2147483647"},
        {"1000000,16,0,0,1,0", 3, ""},
        {"1000000,16,100000000,0,1,0", 0, ""},
    };
    for (const Case& c : cases) {
        // Set in the test's own environment, which RunOrvane hands on to the command. It is taken
        // back right after the run so that later runs do not inherit it.
        setenv("ORVANE_CHECK_RULE", c.rule, 1);
        const RunResult run = RunOrvane({"check", clip, "--json", json, "-y", "--quiet"});
        unsetenv("ORVANE_CHECK_RULE");
        EXPECT_EQ(run.status, c.status) << c.rule << ": " << run.stderr_text;
        if (c.status == 2) {
            EXPECT_NE(run.stderr_text.find(c.said), std::string::npos) << c.rule << ": " << run.stderr_text;
            // Exactly one newline means exactly one line of output.
            EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1) << run.stderr_text;
            EXPECT_FALSE(std::filesystem::exists(json)) << c.rule;
        } else {
            EXPECT_TRUE(std::filesystem::exists(json)) << c.rule;
            // Removed so that the next case's look for the file tells about its own run and not
            // about this one.
            std::filesystem::remove(json);
        }
    }
}

// The clusters' dump for training the verdict: a header naming every feature, then a line for each
// cluster weighed, on any thread, with the verdict the check reached; the suspects of the dump are
// the frames the report flags. A dump that cannot be written is refused with one line.
TEST(OrvaneCheck, TheClustersDumpHoldsEveryWeighedClusterAndItsVerdict) {
    ScratchDir dir;
    const std::string clip = dir.Path("clip.mp4");
    WriteSampleClip(clip, true, 320, 192, 4);
    const std::string dump = dir.Path("clusters.tsv");
    setenv("ORVANE_CHECK_DUMP", dump.c_str(), 1);
    const RunResult run = RunOrvane({"check", clip, "--json", dir.Path("r.json"), "-filter_threads", "3"});
    // The folder does not exist, so the second run cannot open its dump.
    setenv("ORVANE_CHECK_DUMP", dir.Path("no/such/folder/clusters.tsv").c_str(), 1);
    const RunResult refused = RunOrvane({"check", clip, "--json", dir.Path("refused.json")});
    // Must come before the ASSERT below: that leaves the test on failure, and the variable would
    // then reach the commands of later tests.
    unsetenv("ORVANE_CHECK_DUMP");
    ASSERT_EQ(run.status, 3) << run.stderr_text;
    std::istringstream lines(ReadFileBytes(dump));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    // The eight fixed columns are numbers 0 to 7 of a row below: row[5] is suspect, row[6] by_rule
    // and row[7] logit. The features start at row[8].
    std::string want = "frame\tx0\ty0\tx1\ty1\tsuspect\tby_rule\tlogit";
    for (const char* name : kClusterFeatureNames) want += std::string("\t") + name;
    EXPECT_EQ(line, want);
    std::set<int> suspect_frames;
    int rows = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long long v = 0;
        // Reading stops at the first field that is no whole number, so text or a fraction in a row
        // shows up as a row that is too short.
        std::vector<long long> row;
        while (fields >> v) row.push_back(v);
        ASSERT_EQ(row.size(), 8u + kClusterFeatureCount) << line;
        EXPECT_GE(row[0], 0);
        EXPECT_LT(row[0], 4);
        EXPECT_LE(row[1], row[3]);
        EXPECT_LE(row[2], row[4]);
        EXPECT_GE(row[8], kVerdictLeastPixels) << "clusters too small are not weighed";
        // A suspect passes the rule by hand and the network's threshold.
        EXPECT_EQ(row[5] == 1, row[6] == 1 && row[7] >= kCheckVerdictWeights.threshold) << line;
        // A set, because one frame can hold several suspect clusters and threads may write their
        // rows in any order, while the report lists a frame once.
        if (row[5] == 1) suspect_frames.insert(static_cast<int>(row[0]));
        ++rows;
    }
    // Without this a dump holding only the header would pass the loop unchecked.
    EXPECT_GT(rows, 0);
    const JsonValue report = JsonReader::Parse(ReadFileBytes(dir.Path("r.json")));
    std::set<int> flagged;
    for (const JsonValue& f : report["frames"].items) flagged.insert(static_cast<int>(f["frame"].number));
    EXPECT_EQ(suspect_frames, flagged);
    EXPECT_EQ(refused.status, 1) << refused.stderr_text;
    EXPECT_NE(refused.stderr_text.find("ORVANE_CHECK_DUMP"), std::string::npos) << refused.stderr_text;
    EXPECT_EQ(std::count(refused.stderr_text.begin(), refused.stderr_text.end(), '\n'), 1) << refused.stderr_text;
    // The dump is opened before the report is written, or at least its failure prevents the
    // report, so a refused run leaves no report behind.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("refused.json")));
}

TEST(OrvaneCheck, WhileMaskingTheOutputIsKeptEitherWay) {
    ScratchDir dir;
    WriteNamePng(dir.Path("name.png"), true);
    // Pairing type 1 covers the whole name; type 2 keeps a block cell only with another 25
    // columns to its left, which leaves the name's first letters.
    const RunResult covered = RunOrvane({dir.Path("name.png"), "-o", dir.Path("covered.png"), "--check", "--type", "1",
                                         "--json", dir.Path("covered.json")});
    EXPECT_EQ(covered.status, 0) << covered.stderr_text;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("covered.png")));
    // The report names the file that was checked, which while masking is the output and not the
    // input.
    EXPECT_EQ(JsonReader::Parse(ReadFileBytes(dir.Path("covered.json")))["file"].text, dir.Path("covered.png"));

    const RunResult leaking =
        RunOrvane({dir.Path("name.png"), "-o", dir.Path("leaking.png"), "--check", "--type", "2"});
    // A name still visible changes the status only: the masked picture is written and stays, as
    // the next line checks.
    EXPECT_EQ(leaking.status, 3) << leaking.stderr_text;
    EXPECT_TRUE(std::filesystem::exists(dir.Path("leaking.png")));
    // orvane check on the output sees the same.
    EXPECT_EQ(RunOrvane({"check", dir.Path("leaking.png")}).status, 3);
    EXPECT_EQ(RunOrvane({"check", dir.Path("covered.png")}).status, 0);
}

TEST(OrvaneCheck, BadInputIsRefusedWithOneLineAndNoReportOverwritten) {
    ScratchDir dir;
    const std::string clip = dir.Path("clip.mp4");
    WriteSampleClip(clip, true, 320, 192, 8);
    // Damages the fifth video packet, counted from 0. The return value is that packet's size, and
    // only what follows its first four bytes is overwritten, so a size above 8 makes sure that at
    // least five bytes were.
    ASSERT_GT(WriteDamagedCopy(clip, dir.Path("damaged.mp4"), 4), 8);
    WriteFileBytes(dir.Path("garbage.mp4"), std::string(5000, '\x5a'));
    WriteWav(dir.Path("sound.wav"));
    WriteFileBytes(dir.Path("old.json"), "keep me");
    std::filesystem::create_directory(dir.Path("folder.mp4"));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string cause;  // part of the one line
    };
    const std::string json = dir.Path("r.json");
    // Status 1 stands for trouble with a file, such as one that is missing, unreadable or already
    // there; status 2 stands for a command line that makes no sense whatever the files hold.
    const Case cases[] = {
        {{"check", dir.Path("missing.mp4")}, 1, "missing.mp4: No such file"},
        {{"check", dir.Path("folder.mp4")}, 1, "folder"},
        {{"check", dir.Path("garbage.mp4")}, 1, "not a readable"},
        {{"check", dir.Path("sound.wav")}, 1, "no video stream"},
        {{"check", clip, "--json", dir.Path("old.json")}, 1, "old.json: already exists"},
        {{"check", clip, "--json", clip}, 1, "is the input"},
        {{"check", clip, "--json", dir.Path("no/such/r.json")}, 1, "does not exist"},
        {{"check", clip, "--sheet", dir.Path("sheet.jpg")}, 2, "PNG"},
        {{"check", clip, "--sheet", dir.Path("both.png"), "--json", dir.Path("both.png")}, 2, "both reports"},
        {{"check"}, 2, "usage: orvane check FILE"},
        {{"check", clip, clip}, 2, "usage: orvane check FILE"},
        {{"check", clip, "--every", "0"}, 2, "--every"},
        {{"check", clip, "-o", dir.Path("out.mp4")}, 2, "writes no video"},
        {{"check", clip, "--type", "1"}, 2, "no settings"},
        {{clip, "-o", dir.Path("out.mp4"), "--json", json}, 2, "go with check"},
        {{clip, "--preview", dir.Path("p.png"), "--check"}, 2, "name it with -o"},
        {{clip, "-o", dir.Path("out.mp4"), "--check", "--json", dir.Path("out.mp4")}, 2, "another output"},
    };
    // Taken after the inputs are made and before the first run, so it is the state that each
    // refused command must leave.
    const std::vector<std::string> before = Sorted(dir.Entries());
    for (const Case& c : cases) {
        const RunResult run = RunOrvane(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.stderr_text;
        EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1) << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(c.cause), std::string::npos) << run.stderr_text;
        // Compares names only; that old.json also keeps its contents is checked after the loop.
        EXPECT_EQ(Sorted(dir.Entries()), before) << "left behind after: " << run.stderr_text;
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("old.json")), "keep me");

    // A file that breaks off: what could be decoded is checked and reported, then the error.
    const RunResult broken = RunOrvane({"check", dir.Path("damaged.mp4"), "--json", json});
    EXPECT_EQ(broken.status, 1) << broken.stderr_text;
    const std::string said = "damaged.mp4: cannot decode video frame ";
    const size_t at = broken.stderr_text.find(said);
    ASSERT_NE(at, std::string::npos) << broken.stderr_text;
    // Reads the digits after the known text; atoi stops at the first character that is no digit.
    const int stopped_at = std::atoi(broken.stderr_text.c_str() + at + said.size());
    EXPECT_GT(stopped_at, 0);
    // The damaged packet is number 4 in file order. Decoders hand out pictures in display order,
    // which can differ, so the stop may come before picture 4 but not after it.
    EXPECT_LE(stopped_at, 4);
    const JsonValue partial = JsonReader::Parse(ReadFileBytes(json));
    EXPECT_FALSE(partial["complete"].boolean);
    // Frames count from 0, so a stop at frame 4 means that the four frames 0 to 3 were checked.
    EXPECT_EQ(partial["frames_checked"].number, stopped_at) << "every frame before the damage is checked";
    // An existing report is replaced only with -y.
    EXPECT_EQ(RunOrvane({"check", clip, "--json", json}).status, 1);
    // Still the partial report of the broken file, so the refused run did not touch it.
    EXPECT_FALSE(JsonReader::Parse(ReadFileBytes(json))["complete"].boolean);
    // Status 3 is the normal result for this clip, as it holds names; the new report is complete
    // and thereby differs from the old one.
    EXPECT_EQ(RunOrvane({"check", clip, "--json", json, "-y"}).status, 3);
    EXPECT_TRUE(JsonReader::Parse(ReadFileBytes(json))["complete"].boolean);
}

}  // namespace
