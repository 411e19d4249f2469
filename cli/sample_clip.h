// The built-in sample: a short clip drawn here, with no downloads and no font files. A textured
// game-like scene, name labels in the key colours (light letters, dark outline) moving about
// (some in the name strip, some elsewhere, some at the frame's edges), a chat window in the
// lower-left corner and a tone on an audio track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kSampleWidth = 1280;  // the frame the trackbar defaults are laid out for
inline constexpr int kSampleHeight = 720;
inline constexpr int kSampleRate = 30;
inline constexpr int kSampleFrames = 90;  // three seconds

// Frame `index` of the sample as packed RGB24 rows (stride width * 3).
std::vector<uint8_t> DrawSampleFrame(int index, int width = kSampleWidth, int height = kSampleHeight);

// Writes the whole clip (video and tone) to `target`, through a temporary file. Throws Failure.
// The tests ask for smaller, shorter clips of the same scene.
void WriteSampleClip(const std::string& target, bool quiet, int width = kSampleWidth, int height = kSampleHeight,
                     int frames = kSampleFrames);
