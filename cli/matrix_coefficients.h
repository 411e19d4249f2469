// The coefficients of a Y'CbCr matrix as libswscale's table holds them: 2(1 - Kr) and 2(1 - Kb)
// and the two green terms, scaled by 255/224, in 16.16 fixed point. The leak check reads Kr and Kb
// from them; the page, which has no FFmpeg, carries the one matrix it converts to.
#pragma once

#include <array>

// BT.601 (SMPTE 170M), as libswscale's table gives it; a test compares the two.
inline constexpr std::array<int, 4> kBt601Coefficients = {104597, 132201, 25675, 53279};

// The four coefficients of an AVColorSpace value, libswscale's for unknown ones.
const int* MatrixCoefficients(int colour_space);
