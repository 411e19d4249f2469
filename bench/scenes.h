// The frames the benchmarks run the filter on, drawn by code so every run sees the same pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "masking/host_records.h"
#include "masking/settings.h"

enum class SceneKind {
    Typical,     // textured game-like frame, about 20 outlined names, default settings
    AllBlack,    // every pixel a trigger, every cell a candidate
    DenseType1,  // light text with a dark outline over the whole frame, pairing type 1
    DenseType3,  // the same with pairing type 3
    FullBlur,    // Fill2 1 and the chat band over the whole frame
    NearKeys,    // noise around the key colours, tolerances 8/8
};

struct Scene {
    std::string name;
    int32_t w, h, max_w, max_h;   // max_w and max_h a little larger than the frame, as the host's buffers
    std::vector<PixelYC> pixels;  // max_w x max_h
    int32_t settings[SettingCount];
};

const std::vector<SceneKind>& AllSceneKinds();
const char* SceneName(SceneKind kind);
Scene MakeScene(SceneKind kind, int32_t w, int32_t h);

// The host's record of a scene's frame: its sizes, its pixels as the edit image and `result` (as
// large as the pixels) as the temp image.
FrameInfo SceneFrame(Scene& s, PixelYC* result);
