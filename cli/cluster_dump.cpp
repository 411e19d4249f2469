/*
 * Writes weighed clusters to a tab-separated file, a header line first and then one line per
 * cluster. Write errors are gathered in failed_ while frames come in and thrown by Close, so a
 * caller has to call Close to learn of them. The destructor closes a file still open, but reports
 * nothing.
 */
#include "cli/cluster_dump.h"

#include <cinttypes>
#include <cstdlib>

#include "cli/media/failure.h"
#include "cli/system/files.h"

std::unique_ptr<ClusterDump> ClusterDump::FromEnvironment() {
    const char* path = std::getenv("ORVANE_CHECK_DUMP");
    if (!path || !*path) return nullptr;
    return std::make_unique<ClusterDump>(path);
}

ClusterDump::ClusterDump(const std::string& path) : path_(path), file_(OpenFile(path, "wb")) {
    if (!file_) throw Failure{path, "cannot write the clusters' dump (ORVANE_CHECK_DUMP)"};
    failed_ = std::fputs("frame\tx0\ty0\tx1\ty1\tsuspect\tby_rule\tlogit", file_) < 0;
    for (const char* name : kClusterFeatureNames) failed_ |= std::fprintf(file_, "\t%s", name) < 0;
    failed_ |= std::fputc('\n', file_) < 0;
}

ClusterDump::~ClusterDump() {
    if (file_) std::fclose(file_);
}

void ClusterDump::Frame(int64_t index, const std::vector<WeighedCluster>& clusters) {
    if (!file_) return;
    for (const WeighedCluster& w : clusters) {
        if (w.logit == INT64_MIN) continue;  // too small to be weighed
        const NameCluster& c = w.cluster;
        failed_ |= std::fprintf(file_, "%" PRId64 "\t%d\t%d\t%d\t%d\t%d\t%d\t%" PRId64, index, c.x0, c.y0, c.x1, c.y1,
                                w.suspect ? 1 : 0, w.by_rule ? 1 : 0, w.logit) < 0;
        for (int16_t f : w.features) failed_ |= std::fprintf(file_, "\t%d", f) < 0;
        failed_ |= std::fputc('\n', file_) < 0;
    }
}

// The result of fclose counts too, since buffered data may fail to be written only then. file_ is
// cleared before the throw, so the destructor does not close it again and a further Close does
// nothing.
void ClusterDump::Close() {
    if (!file_) return;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !closed) throw Failure{path_, "cannot write the clusters' dump (ORVANE_CHECK_DUMP)"};
}
