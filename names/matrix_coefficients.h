// The coefficients of a Y'CbCr matrix as libswscale's table holds them: 2(1 - Kr) and 2(1 - Kb)
// and the two green terms, scaled by 255/224, in 16.16 fixed point, indexed by FFmpeg's colour
// space numbers. The leak check reads Kr and Kb from them. The table is kept here, not asked of
// libswscale, so that the page, which has no FFmpeg, reads the same numbers; a test of the
// command compares the two.
#pragma once

#include <array>

// BT.601 (SMPTE 170M), as libswscale's table gives it.
inline constexpr std::array<int, 4> kBt601Coefficients = {104597, 132201, 25675, 53279};

// The four coefficients of a colour space number (AVColorSpace), BT.601's for unknown ones, as
// libswscale's sws_getCoefficients answers.
const int* MatrixCoefficients(int colour_space);
