#include "names/matrix_coefficients.h"

namespace {

// By colour space number 0 to 10: reserved (taken as BT.709), BT.709, unspecified, reserved,
// FCC, BT.470 B/G, SMPTE 170M, SMPTE 240M, YCgCo (not a matrix of this kind: BT.601's),
// BT.2020 non-constant and constant luminance.
constexpr int kTable[11][4] = {
    {117489, 138438, 13975, 34925}, {117489, 138438, 13975, 34925}, {104597, 132201, 25675, 53279},
    {104597, 132201, 25675, 53279}, {104448, 132798, 24759, 53109}, {104597, 132201, 25675, 53279},
    {104597, 132201, 25675, 53279}, {117579, 136230, 16907, 35559}, {104597, 132201, 25675, 53279},
    {110013, 140363, 12277, 42626}, {110013, 140363, 12277, 42626},
};

}  // namespace

const int* MatrixCoefficients(int colour_space) {
    if (colour_space < 0 || colour_space > 10 || colour_space == 8) return kBt601Coefficients.data();
    return kTable[colour_space];
}
