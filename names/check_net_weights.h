// The check's own learned detector: the four-layer network its rule (SuspectRule) was chosen
// with, kept as it was trained, so that masking's network (name_net_weights.cpp, `make train`)
// can change without moving the check's verdicts. The two share the tables' layout and the
// inference; only the numbers differ.
#pragma once

#include "names/name_net_weights.h"

// The check's detector (names/check_net_weights.cpp, generated from training/out/check_net.json).
extern const NameNetWeights kCheckNetWeights;
