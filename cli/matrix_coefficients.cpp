/*
 * Looks up libswscale's coefficients; the returned table is libswscale's, not the caller's.
 */
#include "cli/matrix_coefficients.h"

#include "cli/ffmpeg.h"

const int* MatrixCoefficients(int colour_space) { return sws_getCoefficients(colour_space); }
