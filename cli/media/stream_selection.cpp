/*
 * Decides which input streams the output keeps. The flags start from a default, the maps change
 * them in the order given, the type switches then clear some, and the stream to be masked is
 * checked last, against the final flags.
 */
#include "cli/media/stream_selection.h"

#include <string>

#include "cli/media/failure.h"

namespace {

char TypeLetter(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO: return 'v';
        case AVMEDIA_TYPE_AUDIO: return 'a';
        case AVMEDIA_TYPE_SUBTITLE: return 's';
        case AVMEDIA_TYPE_DATA: return 'd';
        case AVMEDIA_TYPE_ATTACHMENT: return 't';
        // No map type has this letter, so such a stream is named only by a map without a type.
        default: return '?';
    }
}

}  // namespace

// Without a type the index is the place in the file; with one it counts from 0 among streams of
// that type. With streams v, a, a, s, both 0:2 and 0:a:1 name stream 2, which has one audio stream
// before it.
bool MapNames(const StreamMap& map, const AVFormatContext* in, int stream) {
    const char letter = TypeLetter(in->streams[stream]->codecpar->codec_type);
    if (map.type == 0) return map.index < 0 || map.index == stream;
    if (map.type != letter) return false;
    if (map.index < 0) return true;
    int place = 0;
    for (int i = 0; i < stream; ++i)
        if (TypeLetter(in->streams[i]->codecpar->codec_type) == letter) ++place;
    return place == map.index;
}

std::vector<bool> SelectStreams(const OutputChoice& choice, const AVFormatContext* in, int masked_video) {
    const int count = static_cast<int>(in->nb_streams);
    bool any_added = false;
    for (const StreamMap& m : choice.maps) any_added |= !m.exclude;
    // Exclusions alone start from everything, so -map -0:s drops just the subtitles; a single
    // adding map makes the start empty.
    std::vector<bool> kept(count, !any_added);
    for (const StreamMap& m : choice.maps) {
        bool named_any = false;
        for (int i = 0; i < count; ++i)
            if (MapNames(m, in, i)) {
                // The last map naming a stream wins: 0:a then -0:a:1 drops the second audio
                // stream, while the reverse order keeps it.
                kept[i] = !m.exclude;
                named_any = true;
            }
        // An exclusion that matches nothing is accepted, since the stream is absent either way.
        if (!named_any && !m.exclude)
            throw Failure{"",
                          "-map " + std::string("0") + (m.type ? std::string(":") + m.type : "") +
                              (m.index >= 0 ? ":" + std::to_string(m.index) : "") + " names no stream of the input",
                          2};
    }
    for (int i = 0; i < count; ++i) {
        const AVMediaType type = in->streams[i]->codecpar->codec_type;
        if ((choice.no_audio && type == AVMEDIA_TYPE_AUDIO) || (choice.no_subtitles && type == AVMEDIA_TYPE_SUBTITLE) ||
            (choice.no_data && type == AVMEDIA_TYPE_DATA))
            kept[i] = false;
    }
    // A negative index skips this check.
    if (masked_video >= 0 && !kept[masked_video])
        throw Failure{"",
                      "-map leaves out video stream " + std::to_string(masked_video) +
                          ", the one orvane masks; map it (0:" + std::to_string(masked_video) + ")",
                      2};
    return kept;
}
