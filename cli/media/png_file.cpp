/*
 * Encodes one picture as a PNG and writes it to disk. Packed RGB rows are first copied into a
 * frame, which then goes the same way as a ready-made one: through an encoder used once, into a
 * single packet, and from there to the file. The file is opened only after encoding has succeeded,
 * so an encoding error leaves whatever is at that path untouched.
 */
#include "cli/media/png_file.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/media/failure.h"
#include "cli/media/ffmpeg.h"
#include "cli/system/files.h"

void WritePngFrame(const std::string& file, const std::string& target, const AVFrame* frame) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw Failure{target, "the PNG encoder is not available"};
    CodecPtr encoder(avcodec_alloc_context3(codec));
    encoder->width = frame->width;
    encoder->height = frame->height;
    encoder->pix_fmt = static_cast<AVPixelFormat>(frame->format);
    encoder->color_primaries = frame->color_primaries;
    encoder->color_trc = frame->color_trc;
    encoder->colorspace = frame->colorspace;
    encoder->color_range = frame->color_range;
    // A still has no timing, but FFmpeg refuses to open a video encoder without a time base.
    encoder->time_base = AVRational{1, 1};
    int r = avcodec_open2(encoder.get(), codec, nullptr);
    if (r < 0) throw Failure{target, "cannot open the PNG encoder: " + AvErrorText(r)};

    PacketPtr packet = NewPacket();
    r = avcodec_send_frame(encoder.get(), frame);
    // The null frame says that no more will come, so the encoder hands over the packet even if it
    // would otherwise wait for further frames.
    if (r >= 0) r = avcodec_send_frame(encoder.get(), nullptr);
    if (r >= 0) r = avcodec_receive_packet(encoder.get(), packet.get());
    if (r < 0) throw Failure{target, "PNG encoding failed: " + AvErrorText(r)};

    std::FILE* out = OpenFile(file, "wb");
    if (!out) throw Failure{target, std::string("cannot write: ") + std::strerror(errno)};
    const bool written =
        std::fwrite(packet->data, 1, static_cast<size_t>(packet->size), out) == static_cast<size_t>(packet->size);
    // Closed even after a short write, so the handle is not leaked; buffered bytes may reach the
    // disk only here, so a full disk can show up as a failed close.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) throw Failure{target, std::string("cannot write: ") + std::strerror(errno)};
}

void WritePng(const std::string& file, const std::string& target, const uint8_t* rgb, int stride, int width,
              int height) {
    FramePtr frame = NewFrame();
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw Failure{target, "out of memory"};
    // Copied row by row because the two strides may differ: at width 10 a row holds 30 bytes of
    // pixels, while the frame may pad its rows further.
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    rgb + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width) * 3);
    frame->pts = 0;
    WritePngFrame(file, target, frame.get());
}

bool IsPngPath(const std::string& path) {
    // The length test keeps the pointer inside the string; capitals match too, as in "A.PNG".
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}
