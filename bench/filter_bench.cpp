// The filter on each scene, frame size and kernel selection, timed against a memcpy of the same
// frame in the same run. Every benchmark reports x_memcpy: its time per frame divided by the time
// of one memcpy of the frame's whole buffer (max_w x max_h x 6 bytes, the bytes the host hands
// over), measured by the same benchmark run. Both are measured in the thread's CPU time, so that
// other programs sharing the cores stretch neither. At the end a table of the medians (or of the
// single runs) of x_memcpy is printed.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/scenes.h"
#include "masking/cpu_features.h"
#include "masking/filter_proc.h"
#include "masking/kernels.h"

namespace {

struct Size {
    int32_t w, h;
};
constexpr Size kSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

// CPU time of the calling thread, in seconds.
double ThreadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds for one memcpy of `bytes`, the median of a few runs after a warm-up.
double MemcpySeconds(size_t bytes) {
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    std::vector<double> times;
    for (int i = 0; i < 31; ++i) {
        const double start = ThreadSeconds();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        times.push_back(ThreadSeconds() - start);
        from[static_cast<size_t>(i)] = to[static_cast<size_t>(i) + 1];
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// One frame buffer pair per scene and size, made when its first benchmark runs.
struct Prepared {
    Scene scene;
    std::vector<PixelYC> result;
};
Prepared& PreparedScene(SceneKind kind, Size size) {
    static std::map<std::pair<int, std::pair<int32_t, int32_t>>, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[{static_cast<int>(kind), {size.w, size.h}}];
    if (!slot) {
        slot = std::make_unique<Prepared>();
        slot->scene = MakeScene(kind, size.w, size.h);
        slot->result.assign(slot->scene.pixels.size(), PixelYC{0, 0, 0});
    }
    return *slot;
}

void BM_Memcpy(benchmark::State& state, Size size) {
    const size_t bytes = static_cast<size_t>(size.w + 16) * (size.h + 8) * sizeof(PixelYC);
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["x_memcpy"] = 1.0;
}

void BM_Filter(benchmark::State& state, SceneKind kind, Size size, const KernelSelection* selection) {
    if ((CpuFeatures() & selection->features) != selection->features) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    const KernelSet kernels = selection->kernels();
    Prepared& p = PreparedScene(kind, size);
    Scene& s = p.scene;
    const size_t bytes = static_cast<size_t>(s.max_w) * s.max_h * sizeof(PixelYC);

    FilterDescriptor instance{};
    instance.setting_values = s.settings;
    // The memcpy is timed just before and just after the frames, and the ratio takes the mean of
    // the two: the machine's speed drifts over a run of many benchmarks, much less over one.
    const double copy_before = MemcpySeconds(bytes);
    double seconds = 0;
    for (auto _ : state) {
        // A fresh record each time: the filter exchanges its two images.
        FrameInfo frame = SceneFrame(s, p.result.data());
        const double start = ThreadSeconds();
        FilterProcWith(&instance, &frame, HeapAllocator(), kernels);
        benchmark::ClobberMemory();
        seconds += ThreadSeconds() - start;
    }
    const double copy_seconds = (copy_before + MemcpySeconds(bytes)) / 2;
    state.counters["x_memcpy"] = seconds / static_cast<double>(state.iterations()) / copy_seconds;
    state.SetLabel(kernels.name);
}

// Collects x_memcpy per benchmark: the median when repetitions are asked for, else the single run.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find("x_memcpy");
            if (counter == run.counters.end() || run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            if (median || !medians_.count(name)) values_[name] = counter->second.value;
            if (median) medians_[name] = true;
        }
    }
    const std::map<std::string, double>& values() const { return values_; }

private:
    std::map<std::string, double> values_;
    std::map<std::string, bool> medians_;
};

std::string BenchName(SceneKind kind, Size size, const char* selection) {
    return std::string("Filter/") + SceneName(kind) + "/" + std::to_string(size.w) + "x" + std::to_string(size.h) +
           "/" + selection;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Size size : kSizes)
        benchmark::RegisterBenchmark(("Memcpy/" + std::to_string(size.w) + "x" + std::to_string(size.h)).c_str(),
                                     BM_Memcpy, size)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (SceneKind kind : AllSceneKinds())
        for (const Size size : kSizes)
            for (const KernelSelection& selection : KernelSelections())
                benchmark::RegisterBenchmark(BenchName(kind, size, selection.name).c_str(), BM_Filter, kind, size,
                                             &selection)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The summary: time per frame over one memcpy of the frame's buffer, per selection.
    const uint32_t cpu = CpuFeatures();
    std::printf("\nx_memcpy: time per frame / one memcpy of max_w x max_h x 6 bytes (max_w = w + 16, max_h = h + 8)\n");
    std::printf("best = %s on this processor\n\n", SelectKernels(cpu).name);
    std::string header = "| scene | size |", rule = "|---|---|";
    for (const KernelSelection& selection : KernelSelections()) {
        header += std::string(" ") + selection.name + " |";
        rule += "---|";
    }
    std::printf("%s\n%s\n", header.c_str(), rule.c_str());
    for (SceneKind kind : AllSceneKinds())
        for (const Size size : kSizes) {
            bool any = false;
            std::string line = std::string("| ") + SceneName(kind) + " | " + std::to_string(size.w) + "x" +
                               std::to_string(size.h) + " |";
            for (const KernelSelection& selection : KernelSelections()) {
                const auto it = reporter.values().find(BenchName(kind, size, selection.name));
                char cell[32];
                if (it == reporter.values().end()) std::snprintf(cell, sizeof cell, " - |");
                else {
                    std::snprintf(cell, sizeof cell, " %.2f |", it->second);
                    any = true;
                }
                line += cell;
            }
            if (any) std::printf("%s\n", line.c_str());
        }
    benchmark::Shutdown();
    return 0;
}
