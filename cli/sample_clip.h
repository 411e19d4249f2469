// The built-in sample: a short clip drawn here, with no downloads and no font files. Game-like
// ground (cli/sample_scenery.h: sky, a stone wall, grass, a cobbled road), names as the game shows
// them moving about over each of them (some in the name strip, some elsewhere, some at the
// frame's edges), a chat window in the lower-left corner and a tone on an audio track. A name is
// two lines of text in the key colours, light letters one pixel a stroke with a one-pixel dark
// outline: a title, and the name itself 11 rows below it and 25 columns to the right, where the
// filter's default pairing (type 3) looks for a name's partner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "masking/key_colours.h"

inline constexpr int kSampleWidth = 1280;  // the frame the trackbar defaults are laid out for
inline constexpr int kSampleHeight = 720;
inline constexpr int kSampleRate = 30;
inline constexpr int kSampleFrames = 90;  // three seconds
// Names and ground move one way for this many frames, then back, so that a clip of any length
// keeps its names in the frame.
inline constexpr int kSampleSwing = 240;
// The place in the swing of frame `index`: the index itself for the first kSampleSwing frames.
inline int SampleMotion(int index) {
    const int t = index % (2 * kSampleSwing);
    return t <= kSampleSwing ? t : 2 * kSampleSwing - t;
}

// The name line and the title above it, as drawn in one frame.
inline constexpr int kSampleLabelHeight = 9;   // 7 rows of letters and the outline
inline constexpr int kSampleTitleShiftX = 25;  // the title starts this many columns left of the name
inline constexpr int kSampleTitleShiftY = 11;  // and this many rows above it
struct SampleName {
    const char* name;
    const char* title;
    int left, top;  // the name line's outline box
    KeyColour letters, outline, title_letters, title_outline;
};
std::vector<SampleName> SampleNames(int index, int width = kSampleWidth);
// The width of the name line's outline box; it is kSampleLabelHeight rows tall.
int SampleNameWidth(const SampleName& name);

// Frame `index` of the sample as packed RGB24 rows (stride width * 3).
std::vector<uint8_t> DrawSampleFrame(int index, int width = kSampleWidth, int height = kSampleHeight);

// Writes the whole clip (video and tone) to `target`, through a temporary file. Throws Failure.
// The tests ask for smaller, shorter clips of the same scene.
void WriteSampleClip(const std::string& target, bool quiet, int width = kSampleWidth, int height = kSampleHeight,
                     int frames = kSampleFrames);
