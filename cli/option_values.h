// What the command line asks for: the command, its files, the nine settings and the other
// choices, as the parser fills them in; and the mistake it reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/media/output_choice.h"
#include "masking/layout_scale.h"
#include "masking/settings.h"
#include "names/temporal_classes.h"

enum class Command { Mask, Sample, Check, Help, Version };

// What counts as a name pixel: auto takes subsampled for inputs with subsampled chroma and exact
// for the others; exact is the plug-in's own test; subsampled the learned name detector, made
// for chroma-subsampled, lossy and scaled video; subsampled-keys the key-colour test for
// chroma-subsampled video that came before it.
enum class DetectMode { Auto, Exact, Subsampled, SubsampledKeys };

// The frames before and after each frame whose name pixels count in it, unless --temporal says.
inline constexpr int kDefaultTemporal = kDefaultFramesAround;
inline constexpr int kLongestTemporal = 15;
inline constexpr int kMostFilterThreads = 64;

struct Options {
    Command command = Command::Mask;
    std::string input;
    std::string output;   // -o: the masked file
    std::string preview;  // --preview: the three-panel PNG
    bool overwrite = false;
    bool quiet = false;
    bool verbose = false;  // let FFmpeg's own messages through
    int crf = 18;
    std::string preset = "medium";
    std::optional<double> at_seconds;
    std::optional<int64_t> at_frame;
    SettingArray settings{};
    // --layout-from: the frame size the four positions were chosen for; they are scaled to the
    // input's. Without it they are used as given, as the host uses them.
    std::optional<FrameSize> layout_from;
    double preview_scale = 1.0;  // --preview-scale: the preview's panels at this share of the frame
    DetectMode detect = DetectMode::Auto;
    // --temporal N: with subsampled detection, the name pixels found in the N frames before and
    // the N after a frame count in it too.
    int temporal = kDefaultTemporal;
    // -filter_threads N: the threads that share out the work on each frame; 0 the processor's.
    int filter_threads = 0;
    bool settings_given = false;  // a setting other than --type
    bool type_given = false;      // --type, which the check takes too
    // The leak check: `orvane check FILE`, or --check while masking.
    bool check = false;
    std::string json_report;  // --json
    std::string sheet;        // --sheet: the contact sheet PNG
    int64_t every = 1;        // --every N: one frame in N
    OutputChoice choice;      // trimming, streams and codecs, as ffmpeg spells them
    // -benchmark: where the time goes, on stderr after the run.
    bool benchmark = false;
    // orvane sample -s WxH -frames:v N: the sample's frame size and length, when not its own.
    std::optional<FrameSize> sample_size;
    std::optional<int64_t> sample_frames;
};

// The sample's frame sizes (even sides, for 4:2:0) and lengths that orvane sample takes.
inline constexpr int kSmallestSampleSide = 16;
inline constexpr int kLargestSampleWidth = 7680, kLargestSampleHeight = 4320;
inline constexpr int64_t kLongestSample = 108000;  // an hour

// A mistake on the command line: printed as one line, exit status 2.
struct UsageError {
    std::string message;
};
