// The check's clusters as the verdict saw them, one tab-separated line each, for training and
// checking the verdict network on recordings with truth: ORVANE_CHECK_DUMP names the file. Every
// cluster weighed is written (not only the suspects), with its box, whether it is a suspect and
// whether the rule by hand passes it, the verdict's logit, and its features (names/cluster_features.h) in order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "names/name_suspects.h"

class ClusterDump {
public:
    // The dump ORVANE_CHECK_DUMP asks for, or null when it asks for none. Throws Failure when the
    // file cannot be written.
    static std::unique_ptr<ClusterDump> FromEnvironment();

    explicit ClusterDump(const std::string& path);  // throws Failure
    ~ClusterDump();
    ClusterDump(const ClusterDump&) = delete;
    ClusterDump& operator=(const ClusterDump&) = delete;

    // The weighed clusters of frame `index`; frames in any order.
    void Frame(int64_t index, const std::vector<WeighedCluster>& clusters);
    // Writes what is buffered and closes the file. Throws Failure when writing failed.
    void Close();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};
