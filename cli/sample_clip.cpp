/*
 * Paints each frame of a synthetic clip in memory and encodes it together with a sine tone.
 * WriteSampleClip runs the loop: DrawSampleFrame lays down the scenery, then the chat panel, then
 * the labels, so later layers cover earlier ones. The RGB rows are converted to planar YUV and
 * handed to the writer, and WriteTone then brings the audio up to the end of that frame. A picture
 * depends only on its index and size, so one can be drawn alone, and SampleNames tells where its
 * labels lie. Both streams are added before Begin, and the output is committed only after End.
 */
#include "cli/sample_clip.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "cli/media/failure.h"
#include "cli/media/ffmpeg.h"
#include "cli/media/media_writer.h"
#include "cli/media/output_file.h"
#include "cli/pixel_font.h"
#include "cli/progress.h"
#include "cli/sample_scenery.h"
#include "masking/key_colours.h"
#include "names/host_colour.h"

namespace {

// Rows are packed RGB without padding, so the buffer must hold width * height * 3 bytes. Put drops
// points outside the frame, which lets labels and the chat panel run past an edge.
struct Image {
    int width, height;
    std::vector<uint8_t> rgb;
    void Put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

// Name text as the game draws it: letters one pixel a stroke in a confirm colour, a one-pixel
// outline in a trigger colour around them.
int LabelWidth(std::string_view text) { return OutlinedTextWidth(text, 1, 1); }

// Left and top place the corner of the outline box, not of the letters. Key colours are held as
// luma and chroma and become RGB here, because the scene is painted in RGB and converted as a
// whole later.
void DrawLabel(Image& img, std::string_view text, int left, int top, const KeyColour& letters,
               const KeyColour& outline) {
    const Rgb fill = YcToRgb(
        PixelYC{static_cast<int16_t>(letters.y), static_cast<int16_t>(letters.cb), static_cast<int16_t>(letters.cr)});
    const Rgb edge = YcToRgb(
        PixelYC{static_cast<int16_t>(outline.y), static_cast<int16_t>(outline.cb), static_cast<int16_t>(outline.cr)});
    static_assert(kSampleLabelHeight == kGlyphHeight + 2, "a label is its letters and a one-pixel outline");
    DrawOutlinedText(
        text, 1, 1, [&](int x, int y) { img.Put(left + x, top + y, fill); },
        [&](int x, int y) { img.Put(left + x, top + y, edge); });
}

// The chat window: a dark panel in the lower-left corner with a few lines of light text.
void DrawChat(Image& img, int frame) {
    // In a frame of 720 rows the panel covers columns 4 to 163 and rows 602 to 715. The six lines
    // start at rows 608 to 698, 18 apart, so the last still fits.
    const int x0 = 4, y0 = img.height - 118, x1 = 164, y1 = img.height - 4;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) img.Put(x, y, Rgb{30, 36, 70});
    const char* lines[] = {"HI ALL", "GG WP", "MEET AT GATE", "OK", "BRB 5 MIN", "LFG RAID", "ON MY WAY"};
    const int first = frame / 20;  // a new line scrolls in now and then
    for (int i = 0; i < 6; ++i) {
        // Six of the seven lines show at a time and the index wraps: frames 0 to 19 start with HI
        // ALL, frames 20 to 39 with GG WP, and at frame 40 HI ALL returns at the bottom.
        const char* line = lines[(first + i) % 7];
        DrawText(line, x0 + 6, y0 + 6 + i * 18, 1, [&](int x, int y) { img.Put(x, y, Rgb{235, 235, 210}); });
    }
}

// Writes whole audio frames until the tone reaches until_sample, usually running past it;
// next_sample carries the surplus to the next call. With 1024-sample frames and a goal of 1600,
// the first call stops at 2048, so a goal of 3200 then needs two more frames, to 4096.
void WriteTone(MediaWriter& writer, AVCodecContext* audio, int64_t& next_sample, int64_t until_sample) {
    while (next_sample < until_sample) {
        FramePtr frame = NewFrame();
        // A frame size of 0 means the encoder takes blocks of any length, so a length is chosen
        // here.
        frame->nb_samples = audio->frame_size > 0 ? audio->frame_size : 1024;
        frame->format = audio->sample_fmt;
        frame->sample_rate = audio->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw Failure{"", "out of memory"};
        auto* samples = reinterpret_cast<float*>(frame->data[0]);
        for (int i = 0; i < frame->nb_samples; ++i) {
            // The phase comes from the sample's place in the whole clip, not in this block, so the
            // tone runs on without a click between frames.
            const double t = static_cast<double>(next_sample + i) / audio->sample_rate;
            samples[i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 440.0 * t));
        }
        frame->pts = next_sample;
        next_sample += frame->nb_samples;
        writer.WriteAudio(frame.get());
    }
}

}  // namespace

// Only SORA follows the width; the other positions are fixed, so a smaller frame cuts off or loses
// some labels. At index 0 ARIN's name is at (200, 180) and its title at (175, 169).
std::vector<SampleName> SampleNames(int index, int width) {
    // Key pairs: white on black, light orange on dark blue, aquamarine on dark teal, light grey on
    // navy, salmon on very dark blue; titles in white on black or light grey on navy.
    const KeyColour& white = ConfirmKeys[0];
    const KeyColour& grey = ConfirmKeys[2];
    const KeyColour& orange = ConfirmKeys[3];
    const KeyColour& salmon = ConfirmKeys[5];
    const KeyColour& aqua = ConfirmKeys[6];
    const KeyColour& black = TriggerKeys[0];
    const KeyColour& dark_blue = TriggerKeys[1];
    const KeyColour& navy = TriggerKeys[2];
    const KeyColour& very_dark_blue = TriggerKeys[4];
    const KeyColour& dark_teal = TriggerKeys[6];
    const int t = SampleMotion(index);
    const int sora_left = width - LabelWidth("SORA");
    return {
        {"ARIN", "HEALER", 200 + t * 4, 180, white, black, white, black},
        {"KAEDE", "SCOUTS", 520 + t * 2, 330 - t, orange, dark_blue, grey, navy},
        {"MIO", "ARCHER", 1000 - t * 3, 260 + t / 2, aqua, dark_teal, white, black},
        // In the name strip (rows 496..515 from column 853 with the defaults).
        {"TOMO", "GUARD", 880 + t, 500, grey, navy, white, black},
        {"HANA", "MAGES", 1100 - t / 2, 500, salmon, very_dark_blue, grey, navy},
        // At the edges: the title at the left edge, the name at the right edge, the title in the top row.
        {"RYU", "NOVA", kSampleTitleShiftX, 380 + t, white, black, grey, navy},
        {"SORA", "RANGER", sora_left, 120 + t, white, black, white, black},
        {"YUKI", "ELDER", 640 - t * 2, kSampleTitleShiftY, orange, dark_blue, white, black},
    };
}

std::vector<uint8_t> DrawSampleFrame(int index, int width, int height) {
    Image img{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    DrawSampleScenery(img.rgb.data(), width * 3, width, height, SampleMotion(index));
    // The chat takes the raw index while scenery and names take the swing: at index 300 they are
    // back at place 180, but the chat has scrolled on by 15 lines.
    DrawChat(img, index);
    for (const SampleName& n : SampleNames(index, width)) {
        DrawLabel(img, n.title, n.left - kSampleTitleShiftX, n.top - kSampleTitleShiftY, n.title_letters,
                  n.title_outline);
        DrawLabel(img, n.name, n.left, n.top, n.letters, n.outline);
    }
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // picture would be copied.
    return std::move(img.rgb);
}

int SampleNameWidth(const SampleName& name) { return LabelWidth(name.name); }

void WriteSampleClip(const std::string& target, bool quiet, int width, int height, int frames) {
    // Declared before the writer, so that on a throw the writer is destroyed first and the pending
    // file after it.
    PendingOutput pending(target);
    MediaWriter writer(pending.temp_path(), target);
    VideoFormat format;
    format.width = width;
    format.height = height;
    format.pixel_format = AV_PIX_FMT_YUV420P;
    format.time_base = AVRational{1, kSampleRate};
    format.frame_rate = AVRational{kSampleRate, 1};
    format.sample_aspect_ratio = AVRational{1, 1};
    // These tags must agree with the conversion set up below: limited range and the BT.601 matrix.
    format.colour = ColourTags{AVCOL_RANGE_MPEG, AVCOL_SPC_SMPTE170M, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
    writer.AddVideo(format);
    AVCodecContext* audio = writer.AddAudio(48000);
    writer.Begin();

    // The conversion ffmpeg makes by default when it records RGB frames as 4:2:0: each chroma
    // sample mostly from its 2 x 2 block.
    SwsPtr to_yuv(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                 nullptr, nullptr, nullptr));
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The 1 marks the RGB source as full range and the 0 the YUV result as limited range;
    // brightness stays at 0, and contrast and saturation at 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(to_yuv.get(), coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);

    Progress progress(frames, quiet);
    int64_t next_sample = 0;
    for (int i = 0; i < frames; ++i) {
        StopIfInterrupted(target);
        const std::vector<uint8_t> rgb = DrawSampleFrame(i, width, height);
        FramePtr frame = NewFrame();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw Failure{target, "out of memory"};
        const uint8_t* src[4] = {rgb.data(), nullptr, nullptr, nullptr};
        const int src_stride[4] = {width * 3, 0, 0, 0};
        sws_scale(to_yuv.get(), src, src_stride, 0, height, frame->data, frame->linesize);
        frame->pts = i;
        frame->color_range = format.colour.range;
        frame->colorspace = format.colour.space;
        writer.WriteVideo(frame.get());
        // Each picture lasts 1600 samples. The product is taken in 64 bits because an int would
        // overflow at 44740 frames.
        WriteTone(writer, audio, next_sample, static_cast<int64_t>(i + 1) * 48000 / kSampleRate);
        progress.Update(i + 1);
    }
    writer.End();
    progress.Finish(frames);
    pending.Commit();
}
