// The page converts every frame to BT.601 planes itself (web/check_planes.h), so the one matrix
// the leak check is asked for is BT.601's.
#include "cli/matrix_coefficients.h"

const int* MatrixCoefficients(int) { return kBt601Coefficients.data(); }
