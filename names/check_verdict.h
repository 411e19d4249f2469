// The check's learned verdict on one cluster of name pixels (names/cluster_features.h): a small
// integer network trained on recordings masked every way the check meets them
// (bench/leaks/train_check_verdict.py, `make train-check`), its threshold chosen on the tuning
// check corpus.
#pragma once

#include "names/feature_net.h"

extern const FeatureNetWeights kCheckVerdictWeights;
