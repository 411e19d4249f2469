// The options spelled as ffmpeg spells them: what each sets, and the one-line refusal of each
// mistake naming the option.
#include <gtest/gtest.h>

#include <functional>

#include "cli/media/failure.h"
#include "cli/media/ffmpeg.h"
#include "cli/media/stream_selection.h"
#include "cli/options.h"

namespace {

// Checks the command-line parser and the stream choice built on it, both run in-process by
// table-driven tests. An argument list goes through ParseArguments, which either returns Options
// for a row's predicate to inspect or throws a UsageError whose text is searched for fragments.
// The last test passes the parsed choice on to SelectStreams with a container built in memory,
// because whether a map matches a stream can't be known until there are streams. Each row is
// parsed afresh, so rows share no options, and a failing row is reported without ending the loop.
Options Parse(std::vector<std::string> extra) {
    // The output comes first because trimming, mapping and similar options are refused without -o,
    // as the --preview rows of the refusal table show.
    std::vector<std::string> args = {"in.mp4", "-o", "out.mkv"};
    args.insert(args.end(), extra.begin(), extra.end());
    return ParseArguments(args);
}

// One accepted spelling: the flags go after the fixed input and output, and the predicate looks
// only at the fields those flags should change. The text is what a failure prints, since a lambda
// can't be shown.
struct SetCase {
    std::vector<std::string> flags;
    std::function<bool(const Options&)> holds;
    const char* what;
};

TEST(OutputOptions, EachOptionSetsWhatItSays) {
    // Times are held in microseconds: 01:02:03.25 is 3600 + 120 + 3.25 = 3723.25 seconds, so
    // 3'723'250'000. The end of the span depends on the option used: -ss 2 -t 3 ends at 2 + 3 = 5
    // seconds, while -ss 2 -to 3 ends at 3.
    const SetCase cases[] = {
        {{"-ss", "12.5"}, [](const Options& o) { return o.choice.start == 12'500'000; }, "seconds"},
        {{"-ss", "01:02:03.25"}, [](const Options& o) { return o.choice.start == 3'723'250'000; }, "HH:MM:SS.xx"},
        {{"-ss", "02:03"}, [](const Options& o) { return o.choice.start == 123'000'000; }, "MM:SS"},
        {{"-ss", "250ms"}, [](const Options& o) { return o.choice.start == 250'000; }, "ms"},
        {{"-t", "10"},
         [](const Options& o) { return o.choice.duration == 10'000'000 && o.choice.span_end() == 10'000'000; },
         "-t"},
        {{"-ss", "2", "-t", "3"},
         [](const Options& o) { return o.choice.span_end() == 5'000'000; },
         "-t counts from -ss"},
        {{"-ss", "2", "-to", "3"},
         [](const Options& o) { return o.choice.span_end() == 3'000'000; },
         "-to is a time of the input"},
        {{"-map", "0:a:1"},
         [](const Options& o) {
             // With a type letter the index counts within that type, so 0:a:1 is the second audio
             // stream; without one (0:3, type 0) it counts over the whole file.
             return o.choice.maps.size() == 1 && o.choice.maps[0].type == 'a' && o.choice.maps[0].index == 1 &&
                    !o.choice.maps[0].exclude;
         },
         "-map 0:a:1"},
        {{"-map", "0", "-map", "-0:s"},
         [](const Options& o) {
             // An index of -1 stands for every stream of the type, and the leading minus is kept
             // apart in exclude.
             return o.choice.maps.size() == 2 && o.choice.maps[1].exclude && o.choice.maps[1].type == 's' &&
                    o.choice.maps[1].index == -1;
         },
         "-map -0:s"},
        {{"-map", "0:3"},
         [](const Options& o) { return o.choice.maps[0].type == 0 && o.choice.maps[0].index == 3; },
         "-map 0:3"},
        {{"-an"}, [](const Options& o) { return o.choice.no_audio && !o.choice.no_subtitles; }, "-an"},
        {{"-sn"}, [](const Options& o) { return o.choice.no_subtitles && !o.choice.no_data; }, "-sn"},
        {{"-dn"}, [](const Options& o) { return o.choice.no_data && !o.choice.no_audio; }, "-dn"},
        {{"-c:v", "libx264"}, [](const Options& o) { return o.choice.video_codec == "libx264"; }, "-c:v"},
        {{"-vcodec", "ffv1"}, [](const Options& o) { return o.choice.video_codec == "ffv1"; }, "-vcodec"},
        {{"-c:a", "copy"}, [](const Options& o) { return o.choice.audio_codec == "copy"; }, "-c:a copy"},
        {{"-c:a", "flac"}, [](const Options& o) { return o.choice.audio_codec == "flac"; }, "-c:a flac"},
        {{"-acodec", "aac"}, [](const Options& o) { return o.choice.audio_codec == "aac"; }, "-acodec"},
        {{"-c:s", "mov_text"}, [](const Options& o) { return o.choice.subtitle_codec == "mov_text"; }, "-c:s"},
        {{"-crf", "23"}, [](const Options& o) { return o.crf == 23 && o.choice.crf_given; }, "-crf"},
        {{"-qp", "0"}, [](const Options& o) { return o.choice.qp == 0 && !o.choice.crf_given; }, "-qp"},
        {{"-preset", "veryfast"}, [](const Options& o) { return o.preset == "veryfast"; }, "-preset"},
        {{"-pix_fmt", "yuv444p"}, [](const Options& o) { return o.choice.pixel_format == "yuv444p"; }, "-pix_fmt"},
        {{"-f", "mp4"}, [](const Options& o) { return o.choice.container == "mp4"; }, "-f"},
        {{"-n"}, [](const Options& o) { return o.choice.never_overwrite && !o.overwrite; }, "-n"},
        {{"-hide_banner", "-nostdin"}, [](const Options& o) { return o.output == "out.mkv"; }, "accepted"},
        {{"-loglevel", "error"},
         [](const Options& o) { return o.choice.log_level == AV_LOG_ERROR && o.quiet; },
         "-loglevel error hides the progress"},
        {{"-loglevel", "info"},
         [](const Options& o) { return o.choice.log_level == AV_LOG_INFO && !o.quiet; },
         "-loglevel info"},
        {{"-loglevel", "16"}, [](const Options& o) { return o.choice.log_level == 16; }, "-loglevel by number"},
        {{"--ignore-errors"}, [](const Options& o) { return o.choice.ignore_errors; }, "--ignore-errors"},
        {{"-yq"}, [](const Options& o) { return o.overwrite && o.quiet; }, "-yq"},
        {{"-qy"}, [](const Options& o) { return o.overwrite && o.quiet; }, "-qy"},
        {{"-qv"}, [](const Options& o) { return o.quiet && o.verbose; }, "-qv"},
    };
    for (const SetCase& c : cases) {
        // A refusal is caught per row, so one spelling that stops parsing doesn't hide the results
        // of the rows after it.
        try {
            EXPECT_TRUE(c.holds(Parse(c.flags))) << c.what;
        } catch (const UsageError& e) {
            ADD_FAILURE() << c.what << ": " << e.message;
        }
    }
    // With no extra flags the defaults must hold, or the rows above could pass on values that were
    // set all along.
    const Options plain = Parse({});
    EXPECT_FALSE(plain.choice.trimmed());
    EXPECT_TRUE(plain.choice.maps.empty());
    EXPECT_EQ(plain.choice.audio_codec, "");
    EXPECT_FALSE(plain.choice.ignore_errors);
}

// The row carries its own -o, unlike the accepted rows, because some mistakes lie in the output
// itself or in leaving it out.
struct RefusalCase {
    std::vector<std::string> args;   // after the input
    std::vector<std::string> parts;  // each in the message
};

TEST(OutputOptions, EachMistakeIsRefusedNamingTheOption) {
    // Limits are probed just past their edge: 64 for -qp's 0 to 63, 52 for -crf's 0 to 51. An end
    // equal to the start (-ss 5 -to 5) is refused like an earlier one, so a span can't be empty.
    const RefusalCase cases[] = {
        {{"-o", "o.mkv", "-ss", "soon"}, {"-ss", "soon", "not a time"}},
        {{"-o", "o.mkv", "-ss", "-3"}, {"-ss", "0 or more"}},
        {{"-o", "o.mkv", "-t", "0"}, {"-t", "more than 0"}},
        {{"-o", "o.mkv", "-to", "x"}, {"-to", "not a time"}},
        {{"-o", "o.mkv", "-ss", "5", "-to", "4"}, {"-to", "after the start"}},
        {{"-o", "o.mkv", "-ss", "5", "-to", "5"}, {"-to", "after the start"}},
        {{"-o", "o.mkv", "-t", "1", "-to", "4"}, {"-t", "-to", "choose one"}},
        {{"-o", "o.mkv", "-map", "1:a"}, {"-map", "one input"}},
        {{"-o", "o.mkv", "-map", "0:x"}, {"-map", "0:x"}},
        {{"-o", "o.mkv", "-map", "0:a:z"}, {"-map", "0:a:z"}},
        {{"-o", "o.mkv", "-map", ""}, {"-map"}},
        {{"-o", "o.mkv", "-c:v", "copy"}, {"-c:v", "always encoded", "libx264"}},
        {{"-o", "o.mkv", "-c:v", "aac"}, {"-c:v", "no video encoder 'aac'"}},
        {{"-o", "o.mkv", "-c:a", "libx264"}, {"-c:a", "no audio encoder 'libx264'", "aac"}},
        {{"-o", "o.mkv", "-c:a", "nonesuch"}, {"-c:a", "nonesuch", "copy"}},
        {{"-o", "o.mkv", "-c:s", "aac"}, {"-c:s", "no subtitle encoder", "mov_text"}},
        {{"-o", "o.mkv", "-qp", "64"}, {"-qp", "0 to 63"}},
        {{"-o", "o.mkv", "-qp", "-1"}, {"-qp"}},
        {{"-o", "o.mkv", "-qp", "10", "-crf", "20"}, {"-crf", "-qp", "choose one"}},
        {{"-o", "o.mkv", "-crf", "52"}, {"-crf", "0 to 51"}},
        {{"-o", "o.mkv", "-preset", "quick"}, {"--preset", "quick"}},
        {{"-o", "o.mkv", "-pix_fmt", "yuv999p"}, {"-pix_fmt", "yuv999p"}},
        {{"-o", "o.mkv", "-f", "nonesuch"}, {"-f", "nonesuch"}},
        {{"-o", "-"}, {"-o -", "-f"}},
        {{"-o", "o.mkv", "-y", "-n"}, {"-y", "-n", "choose one"}},
        {{"-o", "o.mkv", "-ny"}, {"-y", "-n"}},
        {{"-o", "o.mkv", "-loglevel", "loud"}, {"-loglevel", "loud", "quiet"}},
        {{"-o", "o.mkv", "-yz"}, {"-yz"}},
        {{"-o", "o.mkv", "-ss"}, {"-ss", "needs a value"}},
        {{"--preview", "p.png", "-ss", "3"}, {"-ss", "-o"}},
        {{"--preview", "p.png", "-an"}, {"-an", "-o"}},
        {{"--preview", "p.png", "--ignore-errors"}, {"--ignore-errors", "-o"}},
    };
    for (const RefusalCase& c : cases) {
        std::vector<std::string> args = {"in.mp4"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        try {
            // The result is dropped: returning at all is the failure, reported on the next line by
            // the row's last argument.
            ParseArguments(args);
            ADD_FAILURE() << "accepted " << c.args.back();
        } catch (const UsageError& e) {
            EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
            // Fragments are looked for separately and in no set order, so a message may be
            // reworded as long as it keeps them.
            for (const std::string& part : c.parts)
                EXPECT_NE(e.message.find(part), std::string::npos) << "'" << part << "' missing from: " << e.message;
        }
    }
}

// A file of video, audio, audio, subtitles, data, an attachment and a second video stream.
struct StreamsOfAFile {
    // The format member is declared below but initialised before this body runs, so streams can be
    // added here. They are numbered 0 to 6 in the order of the list.
    StreamsOfAFile() {
        for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE,
                                 AVMEDIA_TYPE_DATA, AVMEDIA_TYPE_ATTACHMENT, AVMEDIA_TYPE_VIDEO})
            avformat_new_stream(format, nullptr)->codecpar->codec_type = type;
    }
    // Freeing the context also frees the streams added to it.
    ~StreamsOfAFile() { avformat_free_context(format); }
    AVFormatContext* format = avformat_alloc_context();
};

TEST(OutputOptions, StreamsKeptByMapAndTheNoFlags) {
    const StreamsOfAFile file;
    struct Case {
        std::vector<std::string> flags;
        std::string kept;  // one letter per stream, '-' where left out
    };
    // Without a positive map everything starts out kept, so -0:a:0 alone drops just stream 1. The
    // no-flags win wherever they stand: -an still removes the audio that a later -map 0:a asks
    // for.
    const Case cases[] = {
        {{}, "vaasdtv"},
        {{"-an"}, "v--sdtv"},
        {{"-sn", "-dn"}, "vaa--tv"},
        {{"-map", "0:v:0"}, "v------"},
        {{"-map", "0:v:0", "-map", "0:a:1"}, "v-a----"},
        {{"-map", "0:v", "-map", "0:s"}, "v--s--v"},
        {{"-map", "0", "-map", "-0:a"}, "v--sdtv"},
        {{"-map", "-0:a:0"}, "v-asdtv"},
        {{"-map", "0:0", "-map", "0:5"}, "v----t-"},
        {{"-map", "0", "-an", "-map", "0:a"}, "v--sdtv"},
    };
    for (const Case& c : cases) {
        Options o = Parse(c.flags);
        const std::vector<bool> kept = SelectStreams(o.choice, file.format, 0);
        std::string letters;
        // These letters follow the order in which StreamsOfAFile adds its streams; change both
        // together.
        const std::string all = "vaasdtv";
        for (size_t i = 0; i < kept.size(); ++i) letters += kept[i] ? all[i] : '-';
        EXPECT_EQ(letters, c.kept) << (c.flags.empty() ? "no flags" : c.flags.back());
    }
    // 0:a and 0:v:1 match streams but leave out stream 0, the first video, which every accepted
    // row keeps. 0:s:1 and 0:9 match nothing, as there is one subtitle stream and the last index
    // is 6.
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"-map", "0:a"}, {"-map", "0:v:1"}, {"-map", "0:s:1"}, {"-map", "0:9"}}) {
        try {
            // Parsing has to succeed here: only a Failure is caught, so a UsageError would escape
            // and fail the test.
            SelectStreams(Parse(refused).choice, file.format, 0);
            ADD_FAILURE() << "accepted -map " << refused.back();
        } catch (const Failure& f) {
            EXPECT_EQ(f.status, 2);
            EXPECT_NE(f.cause.find("-map"), std::string::npos) << f.cause;
        }
    }
}

}  // namespace
