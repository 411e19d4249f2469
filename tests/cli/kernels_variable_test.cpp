// ORVANE_KERNELS as the orvane command takes it: a selection it cannot take is said on stderr,
// once, and the command goes on with the best kernels the processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "masking/cpu_features.h"
#include "masking/kernels.h"
#include "names/name_net_kernels.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Runs `orvane --version` with the variable set to `value`, or unset for nullptr.
RunResult VersionWith(const char* value) {
    const char* old = std::getenv(kKernelsVariable);
    // Copied before the environment changes, since setenv and unsetenv may invalidate the pointer
    // getenv returned.
    const std::string saved = old ? old : "";
    if (value) setenv(kKernelsVariable, value, 1);
    else unsetenv(kKernelsVariable);
    const RunResult run = RunOrvane({"--version"});
    // Here old only tells whether the variable was set; its value comes from the copy. A variable
    // that was set but empty is thus put back as empty, not removed.
    if (old) setenv(kKernelsVariable, saved.c_str(), 1);
    else unsetenv(kKernelsVariable);
    return run;
}

TEST(KernelsVariable, SelectionsTheProcessorRunsAreTakenSilently) {
    for (const KernelSelection& s : KernelSelections()) {
        if ((CpuFeatures() & s.features) != s.features) continue;
        const RunResult run = VersionWith(s.name);
        EXPECT_EQ(run.status, 0) << s.name;
        EXPECT_EQ(run.stderr_text, "") << s.name;
    }
    // The learned name detector's selections count as known too.
    for (const NameKernelSelection& s : NameKernelSelections()) {
        if ((CpuFeatures() & s.features) != s.features) continue;
        EXPECT_EQ(VersionWith(s.name).stderr_text, "") << s.name;
    }
    EXPECT_EQ(VersionWith(nullptr).stderr_text, "");
    EXPECT_EQ(VersionWith("").stderr_text, "");
}

TEST(KernelsVariable, AnUnknownValueIsSaidOnceAndTheBestSetRuns) {
    std::vector<std::string> known;
    for (const KernelSelection& s : KernelSelections()) known.emplace_back(s.name);
    for (const NameKernelSelection& s : NameKernelSelections())
        if (std::find(known.begin(), known.end(), s.name) == known.end()) known.emplace_back(s.name);
    std::string names;
    for (const std::string& name : known) names += (names.empty() ? "" : ", ") + name;
    const std::string best = SelectKernels(CpuFeatures()).name;
    for (const char* value : {"sse3", "best", "AVX2", "plain "}) {
        const RunResult run = VersionWith(value);
        EXPECT_EQ(run.status, 0) << value;
        EXPECT_EQ(run.stderr_text, std::string("orvane: ORVANE_KERNELS=") + value + ": no such kernel selection (" +
                                       names + "); using " + best + "\n");
    }
}

TEST(KernelsVariable, ASelectionTheProcessorLacksIsSaidAndTheBestSetRuns) {
    const uint32_t cpu = CpuFeatures();
    // The first selection of either table (the filter's, then the learned detector's) that this
    // processor cannot run.
    const char* lacking = nullptr;
    for (const KernelSelection& s : KernelSelections())
        if (!lacking && (cpu & s.features) != s.features) lacking = s.name;
    for (const NameKernelSelection& s : NameKernelSelections())
        if (!lacking && (cpu & s.features) != s.features) lacking = s.name;
    if (lacking) {
        const RunResult run = VersionWith(lacking);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.stderr_text, std::string("orvane: ORVANE_KERNELS=") + lacking +
                                       ": this processor cannot run these kernels; using " + SelectKernels(cpu).name +
                                       "\n");
        return;
    }
    GTEST_SKIP() << "this processor runs every selection of the build";
}

}  // namespace
