// The fixtures of training/make_fixtures.py (tests/names/fixtures/*.txt): a small frame in its
// coding, and what the numpy integer reference made of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "names/name_planes.h"

struct FixturePlane {
    int32_t width = 0, height = 0;
    std::vector<int64_t> values;  // row by row
};

struct NameFixture {
    std::string name;
    int32_t width = 0, height = 0;
    int32_t chroma_shift_x = 1, chroma_shift_y = 1;
    YcbcrCoding coding;
    std::vector<int64_t> map;  // the nine Q14 coefficients and the luma offset
    FixturePlane y, u, v;      // the planes as coded
    std::vector<uint8_t> y8, u8, v8;
    FixturePlane canonical_y, canonical_u, canonical_v;
    bool has_network = false;
    uint64_t weights_hash = 0;
    FixturePlane candidates;  // [blocks_h][blocks_w] 0 or 1
    FixturePlane logits;      // [blocks_h][blocks_w * 4]: the dense network's
    // Candidates under other tests than the weights' own: ymin, cmin, ridge reach, ridge_min, spread.
    struct OtherTest {
        int32_t settings[5];
        FixturePlane candidates;
    };
    std::vector<OtherTest> other_tests;

    // The coded planes, as the detector's input.
    NamePlanes Planes() const;
};

inline constexpr const char* kFixtureNames[] = {"name", "grass", "blurred", "decoy", "scaled"};

// Reads tests/names/fixtures/<name>.txt; fails the test (and returns false) on a malformed file.
bool ReadNameFixture(const std::string& name, NameFixture& out);

// Every coding fixture's name: one frame in each coding and chroma layout.
std::vector<std::string> CodingFixtureNames();
