// The orvane binary on inputs of many formats, written small by Debian's ffmpeg: the output keeps
// the input's pixel format, colour tags, streams, tags and side data, and at lossless settings
// every sample outside the chat band is the decoded input's, bit for bit.
#include <gtest/gtest.h>

#include <strings.h>
#include <algorithm>

#include <cstring>
#include <filesystem>

#include "cli/media/ffmpeg.h"
#include "tests/cli/cli_test_support.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
}

namespace {

// Each of the three tests makes its input with ffmpeg in a scratch directory, runs Orvane on it as
// a separate process, then reads both files back and compares them, so there are no stored
// reference pictures. The first walks the kCases table through CheckFormatCase, which compares raw
// samples with CompareComponent; the second compares turned clips as displayed RGB; the third
// compares streams, tags and chapters. They share the test picture and the band settings, and the
// band constants, the option values and the picture size must change together.
constexpr int kW = 64, kH = 48;
// The chat band: columns 0-19, rows 30 to the bottom. Nothing else in the test pictures
// matches a key colour exactly, so with the filter's own detection nothing else is painted.
constexpr int kBandX = 20, kBandY = 30;
// Repeats kBandX and kBandY as text, so the two must agree. Quality 0 is what lets samples outside
// the band be compared for equality, and --quiet lets the tests expect an empty stderr, apart from
// the lines about streams left out or converted.
const std::vector<std::string> kBandSettings = {"--chat-x", "20",       "--chat-y", "30",     "--crf",
                                                "0",        "--detect", "exact",    "--quiet"};
// The size must equal kW x kH. At 10 frames a second the usual three frames last 0.3 s, which is
// the -t given for the inputs with sound.
const std::vector<std::string> kTestPicture = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10"};

// Takes `a` by value, so shared lists such as kTestPicture stay unchanged. Order is kept because
// ffmpeg's command line depends on it: inputs first, then output options, then the output path.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Samples of component `c` that differ between two frames, outside and inside the band (a
// sample counts as inside when any pixel it covers is in the band).
struct SampleDifferences {
    // `compared` counts both areas together and is used for the failure message.
    int64_t outside = 0, inside = 0, compared = 0;
};

// Unpacks one row of one component at a time into plain integers, each frame through its own
// descriptor, so packed and planar layouts can be compared: BGR0 input against GBRP output works
// because component 0 is red in both. The size is taken from `a`, so `b` must have the same size
// and subsampling.
SampleDifferences CompareComponent(const AVFrame* a, const AVFrame* b, int c, bool band_applies) {
    const AVPixFmtDescriptor* da = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(a->format));
    const AVPixFmtDescriptor* db = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(b->format));
    // Components 1 and 2 are subsampled in YUV formats alone; in RGB they are green and blue at
    // full size, and alpha, component 3, is full size too.
    const bool chroma = !(da->flags & AV_PIX_FMT_FLAG_RGB) && (c == 1 || c == 2);
    const int sx = chroma ? da->log2_chroma_w : 0, sy = chroma ? da->log2_chroma_h : 0;
    // Rounds up, as FFmpeg does for chroma planes, so an odd width or height keeps its last chroma
    // column or row.
    const int w = AV_CEIL_RSHIFT(a->width, sx), h = AV_CEIL_RSHIFT(a->height, sy);
    std::vector<uint32_t> ra(static_cast<size_t>(w)), rb(static_cast<size_t>(w));
    SampleDifferences d;
    for (int y = 0; y < h; ++y) {
        // The final 4 is the size in bytes of one output element and must match the uint32_t
        // buffers.
        av_read_image_line2(ra.data(), const_cast<const uint8_t**>(a->data), a->linesize, da, 0, y, c, w, 0, 4);
        av_read_image_line2(rb.data(), const_cast<const uint8_t**>(b->data), b->linesize, db, 0, y, c, w, 0, 4);
        for (int x = 0; x < w; ++x) {
            // The left test uses the first pixel a sample covers, the top test one past the last.
            // In 4:2:0, chroma column 9 covers pixels 18-19 and is inside, while column 10 starts
            // at 20 and is outside; chroma row 14 ends at 30 and is outside, while row 15 covers
            // rows 30-31 and is inside.
            const bool inside = band_applies && (x << sx) < kBandX && ((y + 1) << sy) > kBandY;
            ++d.compared;
            // With band_applies false every difference lands in `outside`, which the caller
            // requires to be zero.
            if (ra[x] != rb[x]) ++(inside ? d.inside : d.outside);
        }
    }
    return d;
}

struct FormatCase {
    const char* name;
    const char* input;                // written by ffmpeg from the test picture with `encode`
    std::vector<std::string> encode;  // ffmpeg's output options
    const char* output;
    AVPixelFormat decoded_format;  // the input as decoded
    AVPixelFormat output_format;   // the output as decoded (H.264 RGB decodes as planar GBR)
    bool hdr_side_data = false;    // mastering display and light level added to the input's stream
};

// Returns the struct's own memory, which is the form FFmpeg keeps this side data in. The values
// are fractions: red x is 34000/50000 = 0.68, and the luminance runs from 50/10000 = 0.005 to
// 10000000/10000 = 1000 cd/m2.
std::vector<uint8_t> MasteringDisplay() {
    AVMasteringDisplayMetadata m{};
    const int primaries[3][2] = {{34000, 16000}, {13250, 34500}, {7500, 3000}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) m.display_primaries[i][j] = AVRational{primaries[i][j], 50000};
    m.white_point[0] = AVRational{15635, 50000};
    m.white_point[1] = AVRational{16450, 50000};
    m.min_luminance = AVRational{50, 10000};
    m.max_luminance = AVRational{10000000, 10000};
    // Without these flags a reader treats the primaries and the luminance as not set, whatever the
    // fields hold.
    m.has_primaries = m.has_luminance = 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&m);
    return std::vector<uint8_t>(bytes, bytes + sizeof m);
}

// Raw struct bytes again, with both levels in cd/m2; the peak of 1000 agrees with the maximum
// luminance in MasteringDisplay.
std::vector<uint8_t> LightLevel() {
    AVContentLightMetadata l{};
    l.MaxCLL = 1000;
    l.MaxFALL = 400;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&l);
    return std::vector<uint8_t>(bytes, bytes + sizeof l);
}

// Must stay above kCases, whose initialiser reads it: objects in one source file are initialised
// in the order they are defined. It also encodes ffmpeg's reference for turned clips, where any
// loss would show up as a change outside the band.
const std::vector<std::string> kLossless264 = {"-c:v", "libx264", "-qp", "0", "-preset", "ultrafast"};

// The decoded format may differ from the -pix_fmt asked for: yuv420p tagged full range decodes as
// YUVJ420P, and rgb24 through libx264rgb as GBRP. Lossy inputs such as ProRes and MJPEG are fine
// here, because the reference is the input as decoded and not the generated picture. Rows without
// colour options check that missing tags are carried over as they are.
const FormatCase kCases[] = {
    {"8-bit 4:2:0 limited BT.601", "in.mp4",
     Join(kLossless264, {"-pix_fmt", "yuv420p", "-colorspace", "smpte170m", "-color_primaries", "smpte170m",
                         "-color_trc", "smpte170m", "-color_range", "tv"}),
     "out.mp4", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P},
    {"8-bit 4:2:0 full-range BT.709", "in.mkv",
     Join(kLossless264, {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                         "bt709", "-color_range", "pc"}),
     "out.mkv", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P},
    {"8-bit 4:4:4 BT.709", "in.mov",
     Join(kLossless264,
          {"-pix_fmt", "yuv444p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}),
     "out.mov", AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P},
    {"8-bit 4:2:2", "in.mkv", Join(kLossless264, {"-pix_fmt", "yuv422p"}), "out.mkv", AV_PIX_FMT_YUV422P,
     AV_PIX_FMT_YUV422P},
    {"10-bit 4:2:0 HDR10 (BT.2020, PQ)", "in.mkv",
     Join(kLossless264, {"-pix_fmt", "yuv420p10le", "-colorspace", "bt2020nc", "-color_primaries", "bt2020",
                         "-color_trc", "smpte2084"}),
     "out.mkv", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV420P10LE, true},
    {"10-bit 4:2:2 ProRes",
     "in.mov",
     {"-c:v", "prores_ks", "-profile:v", "3"},
     "out.mov",
     AV_PIX_FMT_YUV422P10LE,
     AV_PIX_FMT_YUV422P10LE},
    {"10-bit 4:4:4 BT.2020", "in.mkv",
     Join(kLossless264, {"-pix_fmt", "yuv444p10le", "-colorspace", "bt2020nc", "-color_primaries", "bt2020",
                         "-color_trc", "bt2020-10"}),
     "out.mkv", AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV444P10LE},
    {"full-range 4:2:2 MJPEG",
     "in.avi",
     {"-c:v", "mjpeg", "-q:v", "3", "-pix_fmt", "yuvj422p"},
     "out.mkv",
     AV_PIX_FMT_YUVJ422P,
     AV_PIX_FMT_YUVJ422P},
    {"RGB (H.264 RGB)",
     "in.mkv",
     {"-c:v", "libx264rgb", "-qp", "0", "-pix_fmt", "rgb24"},
     "out.mkv",
     AV_PIX_FMT_GBRP,
     AV_PIX_FMT_GBRP},
    {"RGB (FFV1 planar)", "in.mkv", {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, "out.mkv", AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP},
    {"8-bit 4:4:4 VP9 to .webm",
     "in.webm",
     {"-c:v", "libvpx-vp9", "-lossless", "1", "-pix_fmt", "yuv444p"},
     "out.webm",
     AV_PIX_FMT_YUV444P,
     AV_PIX_FMT_YUV444P},
    {"PNG with alpha",
     "in.png",
     {"-vf", "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,40),0,200)'"},
     "out.png",
     AV_PIX_FMT_RGBA,
     AV_PIX_FMT_RGBA},
    {"16-bit PNG", "in.png", {"-pix_fmt", "rgb48be"}, "out.png", AV_PIX_FMT_RGB48BE, AV_PIX_FMT_RGB48BE},
    {"16-bit PNG with alpha", "in.png", {"-pix_fmt", "rgba64be"}, "out.png", AV_PIX_FMT_RGBA64BE, AV_PIX_FMT_RGBA64BE},
};

// Tags the muxers write themselves, whatever the input said.
bool MuxerOwnTag(const std::string& key) {
    // The comparison is case-sensitive, hence both spellings of "encoder". A key listed here is
    // skipped by ExpectTagsKept, so its loss or change goes unnoticed.
    static const char* const own[] = {"encoder",       "ENCODER",           "DURATION",     "major_brand",
                                      "minor_version", "compatible_brands", "handler_name", "vendor_id"};
    // Each entry is compared with a std::string, so this matches the text and not the pointers.
    return std::find(std::begin(own), std::end(own), key) != std::end(own);
}

// Container tags differ in case from one container to another (COMMENT in Matroska).
void ExpectTagsKept(const std::map<std::string, std::string>& in, const std::map<std::string, std::string>& out,
                    const std::string& where) {
    // Checks one direction: extra tags in `out` are accepted. A tag counts as kept when some
    // output key matches without regard to case and its value is identical.
    for (const auto& [key, value] : in) {
        if (MuxerOwnTag(key)) continue;
        bool kept = false;
        for (const auto& [out_key, out_value] : out)
            kept |= strcasecmp(out_key.c_str(), key.c_str()) == 0 && out_value == value;
        // A non-fatal check, so one run reports every lost tag.
        EXPECT_TRUE(kept) << where << ": tag " << key << "=" << value << " lost";
    }
}

// Being a function of its own, it confines a failed ASSERT to one row: the return leaves this
// case, and the caller's loop goes on with the next.
void CheckFormatCase(const FormatCase& c) {
    {
        ScratchDir dir;
        // A PNG holds a single picture, so one frame is made, and the colour tag checks below are
        // skipped.
        const bool still = std::string(c.input).ends_with(".png");
        std::vector<std::string> make = Join(kTestPicture, {"-frames:v", still ? "1" : "3"});
        make = Join(make, c.encode);
        // An HDR case takes two steps: ffmpeg writes plain.mkv, then the remux adds the side data
        // and writes the input under its real name. Other cases are written there directly.
        const std::string written = c.hdr_side_data ? dir.Path("plain.mkv") : dir.Path(c.input);
        // The path goes last, since ffmpeg applies output options to the file that follows them.
        make.push_back(written);
        const RunResult made = RunFfmpeg(make);
        ASSERT_EQ(made.status, 0) << made.stderr_text;
        if (c.hdr_side_data)
            RemuxWithSideData(written, dir.Path(c.input),
                              {{AV_PKT_DATA_MASTERING_DISPLAY_METADATA, MasteringDisplay()},
                               {AV_PKT_DATA_CONTENT_LIGHT_LEVEL, LightLevel()}});

        const RunResult run = RunOrvane(Join({dir.Path(c.input), "-o", dir.Path(c.output)}, kBandSettings));
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        // These inputs are made from a video source alone, so there is no stream to report as left
        // out or converted.
        EXPECT_EQ(run.stderr_text, "");

        const DecodedVideo in = DecodeVideo(dir.Path(c.input));
        const DecodedVideo out = DecodeVideo(dir.Path(c.output));
        // Fatal, because the sample comparison below relies on this format's descriptor, and a
        // different format would mean the row tests something other than its name says.
        ASSERT_EQ(in.format, c.decoded_format) << av_get_pix_fmt_name(in.format);
        EXPECT_EQ(out.format, c.output_format) << av_get_pix_fmt_name(out.format);
        if (!still) {
            // H.264 signals limited range only alongside other colour tags; untagged means limited.
            const auto limited_if_untagged = [](AVColorRange r) {
                // Untagged input and limited output count as equal, in either direction, but full
                // range against untagged still fails.
                return r == AVCOL_RANGE_UNSPECIFIED ? AVCOL_RANGE_MPEG : r;
            };
            EXPECT_EQ(limited_if_untagged(out.colour.range), limited_if_untagged(in.colour.range));
            EXPECT_EQ(out.colour.primaries, in.colour.primaries);
            EXPECT_EQ(out.colour.transfer, in.colour.transfer);
            // RGB samples have no YUV matrix, so the colour space tag is compared for YUV inputs
            // alone.
            if (!(av_pix_fmt_desc_get(in.format)->flags & AV_PIX_FMT_FLAG_RGB)) {
                EXPECT_EQ(out.colour.space, in.colour.space);
            }
        }
        // Fatal, because the sample loop indexes the output frames by the input's count.
        ASSERT_EQ(out.frames.size(), in.frames.size());

        const FileInfo in_info = ReadFileInfo(dir.Path(c.input));
        const FileInfo out_info = ReadFileInfo(dir.Path(c.output));
        EXPECT_EQ(out_info.stream_types, in_info.stream_types);
        // Makes sure the input really carries both blocks. If the remux had dropped them, the loop
        // below would have nothing to compare and would pass.
        if (c.hdr_side_data) {
            ASSERT_FALSE(in_info.streams.empty());
            EXPECT_EQ(in_info.streams[0].side_data.count(AV_PKT_DATA_MASTERING_DISPLAY_METADATA), 1u);
            EXPECT_EQ(in_info.streams[0].side_data.count(AV_PKT_DATA_CONTENT_LIGHT_LEVEL), 1u);
        }
        // Compares the bytes as read back from both files, so the output must match what the input
        // container stored, not the structs built above.
        if (!in_info.streams.empty() && !out_info.streams.empty())
            for (const auto& [type, bytes] : in_info.streams[0].side_data) {
                const auto found = out_info.streams[0].side_data.find(type);
                EXPECT_TRUE(found != out_info.streams[0].side_data.end() && found->second == bytes)
                    << "side data " << av_packet_side_data_name(static_cast<AVPacketSideDataType>(type)) << " lost";
            }

        // The input's component count serves both frames: BGR0 and GBRP, the one pair of formats
        // that differ, have three components each.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(in.format);
        for (size_t f = 0; f < in.frames.size(); ++f) {
            // Summed over the colour components of a frame, since one component may happen to
            // match the paint while another shows the change.
            int64_t inside = 0;
            for (int comp = 0; comp < d->nb_components; ++comp) {
                // Alpha is never painted: it stays everywhere, the band included.
                const bool alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) && comp == d->nb_components - 1;
                // For alpha the band is switched off, so a single changed alpha sample fails the
                // check. In the PNG with alpha the band, columns 0-19, lies wholly in the
                // transparent part, columns 0-39, so painted pixels must stay transparent.
                const SampleDifferences diff = CompareComponent(in.frames[f].get(), out.frames[f].get(), comp, !alpha);
                EXPECT_EQ(diff.outside, 0) << "frame " << f << " component " << comp << ": " << diff.outside << " of "
                                           << diff.compared << " samples changed outside the chat band";
                if (!alpha) inside += diff.inside;
            }
            EXPECT_GT(inside, 0) << "frame " << f << ": the chat band was not painted";
        }
    }
}

TEST(OrvaneFormats, OutputKeepsTheInputsFormatAndUnmaskedSamplesBitForBit) {
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // WebM takes VP9 or AV1 video, which orvane.exe has no encoder for.
        if (std::string(c.output).ends_with(".webm") && !CommandHasEncoder("libvpx-vp9")) continue;
        CheckFormatCase(c);
    }
}

// A clip stored sideways with a display matrix (a phone held upright): the band is painted in
// the lower-left corner the viewer sees, as ffmpeg shows the picture. MP4 keeps the matrix, and
// everything outside the band is the input's; Matroska, which cannot hold it here, gets the
// picture turned upright, and everything outside the band is what ffmpeg's own lossless encode
// of the input into Matroska holds (turned the same way, through 4:4:4 where a quarter turn
// does not map 4:2:2 chroma onto itself).
TEST(OrvaneFormats, TurnedClipIsMaskedAsDisplayed) {
    // `keeps_matrix` selects the expectations: the same matrix in the output and the input itself
    // as reference, or no matrix and ffmpeg's own Matroska encode as reference.
    struct Case {
        const char* pixel_format;
        const char* output;
        int degrees;
        bool keeps_matrix;
    };
    const Case cases[] = {
        {"yuv420p", "out.mp4", 90, true},   {"yuv420p", "out.mp4", -90, true},  {"yuv420p", "out.mp4", 180, true},
        {"yuv422p", "out.mov", 90, true},   {"yuv420p", "out.mkv", 90, false},  {"yuv420p10le", "out.mkv", 180, false},
        {"yuv422p", "out.mkv", -90, false}, {"yuv422p", "out.mkv", 180, false},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pixel_format) + " " + std::to_string(c.degrees) + " to " + c.output);
        ASSERT_EQ(RunFfmpeg(Join(Join(kTestPicture, {"-frames:v", "3"}),
                                 Join(kLossless264, {"-pix_fmt", c.pixel_format, dir.Path("plain.mp4")})))
                      .status,
                  0);
        // A display matrix is 3 x 3 32-bit integers, 36 bytes.
        std::vector<uint8_t> matrix(9 * sizeof(int32_t));
        av_display_rotation_set(reinterpret_cast<int32_t*>(matrix.data()), c.degrees);
        // The turn is added as side data alone; the stored picture stays 64x48.
        RemuxWithSideData(dir.Path("plain.mp4"), dir.Path("in.mp4"), {{AV_PKT_DATA_DISPLAYMATRIX, matrix}});
        const std::string out_path = dir.Path(c.output);
        // The cases share one directory and repeat output names such as out.mp4, so -y is needed
        // to overwrite the previous case's file.
        const RunResult run = RunOrvane(Join({dir.Path("in.mp4"), "-o", out_path, "-y"}, kBandSettings));
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        EXPECT_EQ(run.stderr_text, "");
        FileInfo info = ReadFileInfo(out_path);
        ASSERT_FALSE(info.streams.empty());
        // Looking up a missing matrix gives an empty vector, which fails the comparison. Where the
        // picture itself was turned the matrix must be gone, or players would turn it a second
        // time.
        if (c.keeps_matrix) EXPECT_EQ(info.streams[0].side_data[AV_PKT_DATA_DISPLAYMATRIX], matrix);
        else EXPECT_EQ(info.streams[0].side_data.count(AV_PKT_DATA_DISPLAYMATRIX), 0u);

        // Both pictures as ffmpeg shows them, turned upright (at 16 bits, which takes 10-bit
        // samples without dithering).
        const bool turned = c.degrees != 180;
        const int w = turned ? kH : kW, h = turned ? kW : kH;
        std::string reference = dir.Path("in.mp4");
        if (!c.keeps_matrix) {
            reference = dir.Path("ffmpeg.mkv");
            ASSERT_EQ(RunFfmpeg(Join({"-i", dir.Path("in.mp4")}, Join(kLossless264, {reference}))).status, 0);
        }
        // Reference and output go through the same conversion to RGB, so equal samples give equal
        // bytes.
        ASSERT_EQ(RunFfmpeg({"-i", reference, "-f", "rawvideo", "-pix_fmt", "rgb48le", dir.Path("in.rgb")}).status, 0);
        ASSERT_EQ(RunFfmpeg({"-i", out_path, "-f", "rawvideo", "-pix_fmt", "rgb48le", dir.Path("out.rgb")}).status, 0);
        const std::string in = ReadFileBytes(dir.Path("in.rgb")), out = ReadFileBytes(dir.Path("out.rgb"));
        // Three 16-bit values make 6 bytes a pixel, over 3 frames: 64 * 48 * 6 * 3 = 55296 bytes,
        // turned or not. Fatal, because the loop below reads both strings at the same offsets.
        ASSERT_EQ(in.size(), static_cast<size_t>(w) * h * 6 * 3);
        ASSERT_EQ(out.size(), in.size());
        // Chroma is shared by 2 x 2 pixels and ffmpeg's 10-bit conversion to RGB interpolates it
        // across a few more: a margin of four pixels around the band's edge.
        constexpr int kMargin = 4;
        int64_t outside = 0, inside = 0;
        // Steps pixel by pixel through all three frames at once. The row wraps at h: with w = 48
        // and h = 64, pixel 3073 is column 1 of row 64 % 64 = 0, in the second frame.
        for (size_t i = 0; i < in.size(); i += 6) {
            const int x = static_cast<int>((i / 6) % w), y = static_cast<int>((i / 6 / w) % h);
            const bool differs = in.compare(i, 6, out, i, 6) != 0;
            // With the margin, x < 16 and y >= 34 is surely inside, x >= 24 or y < 26 surely
            // outside; pixels between the two are not judged.
            if (x < kBandX - kMargin && y >= kBandY + kMargin) {
                inside += differs;
            } else if (x >= kBandX + kMargin || y < kBandY - kMargin) {
                outside += differs;
            }
        }
        EXPECT_EQ(outside, 0) << "pixels changed outside the displayed chat band";
        // Every pixel of the inner area must differ in all three frames: 3 * 16 * 14 = 672 when h
        // is 48, and 3 * 16 * 30 = 1440 when h is 64.
        EXPECT_EQ(inside, 3 * (kBandX - kMargin) * (h - kBandY - kMargin))
            << "the displayed chat band is not all painted";

        // The subsampled detection reads the key classes of the frame as displayed too.
        const RunResult subsampled = RunOrvane({dir.Path("in.mp4"), "-o", dir.Path(std::string("sub-") + c.output),
                                                "-y", "--detect", "subsampled", "--quiet", "--crf", "0"});
        // Success is all that is checked here; the output's pixels are not compared.
        EXPECT_EQ(subsampled.status, 0) << subsampled.stderr_text;
        const RunResult subsampled_preview = RunOrvane(
            {dir.Path("in.mp4"), "--preview", dir.Path("sub.png"), "-y", "--detect", "subsampled", "--quiet"});
        EXPECT_EQ(subsampled_preview.status, 0) << subsampled_preview.stderr_text;

        // The preview shows the picture upright too.
        const RunResult preview =
            RunOrvane(Join({dir.Path("in.mp4"), "--preview", dir.Path("p.png"), "-y"}, kBandSettings));
        ASSERT_EQ(preview.status, 0) << preview.stderr_text;
        const std::vector<RgbFrame> shown = DecodeAllFrames(dir.Path("p.png"));
        ASSERT_EQ(shown.size(), 1u);
        // For a quarter turn w is 48 and the preview 176 wide; a picture left sideways would give
        // 224.
        EXPECT_EQ(shown[0].width, 3 * w + 4 * 8);
    }
}

// Inputs with more than one picture: a second video stream, audio, ASS subtitles and the font
// they use, chapters and tags; an MP4 with a cover picture, a timecode and place and time tags.
void WriteExtrasInputs(const ScratchDir& dir) {
    // The style names a font, which is the reason for the attachment, and the single line lasts
    // 0.3 s like the clip.
    WriteFileBytes(
        dir.Path("s.ass"),
        "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: Default,Test "
        "Font,20\n\n[Events]\nFormat: Layer, Start, End, Style, Text\nDialogue: "
        "0,0:00:00.00,0:00:00.30,Default,hello\n");
    // With a time base of 1/1000 the chapters run from 0 to 200 ms and from 200 to 400 ms. The
    // title above the first [CHAPTER] belongs to the whole file.
    WriteFileBytes(
        dir.Path("meta.txt"),
        ";FFMETADATA1\ntitle=Match night\ncomment=ranked\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=200\ntitle=Start\n"
        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=400\ntitle=End\n");
    // Filler bytes and not a usable font: the tests look at the attachment's stream and tags, not
    // its content.
    WriteFileBytes(dir.Path("font.ttf"), std::string(3000, 'f'));
    // Inputs are numbered in order: 0 test picture, 1 bars, 2 tone, 3 subtitles, 4 metadata. The
    // -map order then fixes the stream order, with the font attached last, which the expected
    // "vvast" depends on. Matroska needs the attachment's mimetype stated.
    const RunResult mkv = RunFfmpeg(Join(kTestPicture, Join({"-f",
                                                             "lavfi",
                                                             "-i",
                                                             "smptebars=size=32x24:rate=10",
                                                             "-f",
                                                             "lavfi",
                                                             "-i",
                                                             "sine=sample_rate=8000",
                                                             "-i",
                                                             dir.Path("s.ass"),
                                                             "-i",
                                                             dir.Path("meta.txt"),
                                                             "-map",
                                                             "0:v",
                                                             "-map",
                                                             "1:v",
                                                             "-map",
                                                             "2:a",
                                                             "-map",
                                                             "3:s",
                                                             "-map_metadata",
                                                             "4",
                                                             "-map_chapters",
                                                             "4",
                                                             "-attach",
                                                             dir.Path("font.ttf"),
                                                             "-metadata:s:t",
                                                             "mimetype=application/x-truetype-font",
                                                             "-metadata:s:v:0",
                                                             "language=jpn",
                                                             "-metadata:s:v:0",
                                                             "title=Gameplay",
                                                             "-frames:v",
                                                             "3",
                                                             "-t",
                                                             "0.3",
                                                             "-c:a",
                                                             "flac",
                                                             "-c:s",
                                                             "ass"},
                                                            Join(kLossless264, {dir.Path("extras.mkv")}))));
    ASSERT_EQ(mkv.status, 0) << mkv.stderr_text;
    // Must be written before the next command, which reads it as input 2.
    ASSERT_EQ(RunFfmpeg(Join(kTestPicture, {"-frames:v", "1", dir.Path("cover.png")})).status, 0);
    // The cover is the second video stream, marked attached_pic and kept as PNG, while the first
    // is H.264. The timecode option adds data tracks, so the cover ends up as stream 4, after the
    // tmcd streams 2 and 3; the test's expected messages use these numbers.
    const RunResult mp4 =
        RunFfmpeg(Join(kTestPicture, Join({"-f",
                                           "lavfi",
                                           "-i",
                                           "sine=sample_rate=8000",
                                           "-i",
                                           dir.Path("cover.png"),
                                           "-map",
                                           "0:v",
                                           "-map",
                                           "1:a",
                                           "-map",
                                           "2",
                                           "-disposition:v:1",
                                           "attached_pic",
                                           "-c:v:1",
                                           "png",
                                           "-c:a",
                                           "aac",
                                           "-frames:v",
                                           "3",
                                           "-t",
                                           "0.3",
                                           "-timecode",
                                           "01:00:00:00",
                                           "-metadata",
                                           "title=T",
                                           "-metadata",
                                           "comment=C",
                                           "-metadata",
                                           "location=+35.6000-139.7000/",
                                           "-metadata",
                                           "creation_time=2024-05-01T10:00:00Z",
                                           "-metadata:s:v:0",
                                           "language=jpn"},
                                          Join({"-c:v:0", "libx264", "-qp", "0"}, {dir.Path("extras.mp4")}))));
    ASSERT_EQ(mp4.status, 0) << mp4.stderr_text;
}

TEST(OrvaneFormats, StreamsTagsAndChaptersAreKeptOrNamed) {
    ScratchDir dir;
    WriteExtrasInputs(dir);
    // A failed ASSERT in the helper returns from the helper alone, so the test has to stop itself
    // when an input is missing.
    if (HasFatalFailure()) return;
    struct Case {
        const char* input;
        const char* output;
        // One letter per stream, in file order: v video, a audio, s subtitle, t attachment, d
        // data.
        const char* stream_types;           // of the output
        std::vector<std::string> left_out;  // what stderr names, one line each
        bool cover;                         // the last stream is a cover picture
    };
    // The rows run each input into its own kind of container and into others. Cover pictures
    // survive in MP4 and Matroska, but in MOV the cover is left out and named on stderr.
    const Case cases[] = {
        {"extras.mkv", "out.mkv", "vvast", {}, false},
        // MP4 has no ASS subtitles (they become mov_text) and no attachments (its chapters become
        // a text track).
        {"extras.mkv",
         "out.mp4",
         "vvasd",
         {"stream 3 (ass subtitle) converted to mov_text", "stream 4 (ttf attachment)"},
         false},
        // The timecode track is written anew from the video stream's timecode tag.
        {"extras.mp4", "out.mp4", "vadv", {}, true},
        {"extras.mp4", "out.mkv", "vav", {"stream 2 (tmcd data)", "stream 3 (tmcd data)"}, true},
        {"extras.mp4", "out.mov", "vad", {"stream 4 (png cover picture)"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + c.output);
        // out.mkv and out.mp4 each appear in two rows, and this run passes no -y, so the earlier
        // file has to go first.
        std::filesystem::remove(dir.Path(c.output));
        const RunResult run = RunOrvane(Join({dir.Path(c.input), "-o", dir.Path(c.output)}, kBandSettings));
        ASSERT_EQ(run.status, 0) << run.stderr_text;
        // One line for each expected message; together with the search below, this rules out extra
        // warnings as well as missing ones.
        EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'),
                  static_cast<long>(c.left_out.size()))
            << run.stderr_text;
        for (const std::string& named : c.left_out)
            EXPECT_NE(run.stderr_text.find(named), std::string::npos) << run.stderr_text;

        const FileInfo in = ReadFileInfo(dir.Path(c.input));
        FileInfo out = ReadFileInfo(dir.Path(c.output));
        EXPECT_EQ(out.stream_types, c.stream_types);
        EXPECT_EQ(out.chapter_titles, in.chapter_titles);
        ASSERT_FALSE(out.streams.empty());
        // Every tag that ffmpeg's own encode into this container keeps; and, within one kind
        // of container, every tag the input had.
        const std::string reference = dir.Path(std::string("ffmpeg-") + c.output);
        // Maps the first video stream alone, because the reference is needed just for the
        // container's tags and that stream's tags.
        ASSERT_EQ(
            RunFfmpeg({"-i", dir.Path(c.input), "-map", "0:v:0", "-c:v", "libx264", "-preset", "ultrafast", reference})
                .status,
            0);
        const FileInfo ffmpeg = ReadFileInfo(reference);
        ExpectTagsKept(ffmpeg.tags, out.tags, "container, as ffmpeg keeps them");
        ExpectTagsKept(ffmpeg.streams.at(0).tags, out.streams[0].tags, "video stream, as ffmpeg keeps them");
        // Between different containers some tags cannot be stored, so the stricter check against
        // the input itself is made when the extensions match.
        if (std::filesystem::path(c.input).extension() == std::filesystem::path(c.output).extension()) {
            ExpectTagsKept(in.tags, out.tags, "container");
            ExpectTagsKept(in.streams[0].tags, out.streams[0].tags, "video stream");
        }
        if (c.cover) {
            EXPECT_TRUE(out.streams.back().disposition & AV_DISPOSITION_ATTACHED_PIC);
        }
        // Applies to the Matroska to Matroska row, the one output with an attachment. Looking up a
        // missing tag gives an empty string, which fails the comparison.
        for (size_t i = 0; i < out.streams.size(); ++i)
            if (out.streams[i].type == AVMEDIA_TYPE_ATTACHMENT) {
                EXPECT_EQ(out.streams[i].tags["filename"], "font.ttf");
                EXPECT_EQ(out.streams[i].tags["mimetype"], "application/x-truetype-font");
            }
    }
}

}  // namespace
