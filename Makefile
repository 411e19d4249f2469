# Front door: `make` builds the native tree and the 32-bit Windows module; CMake does the work.
BUILD      ?= build
NATIVE_DIR := $(BUILD)/native
WIN32_DIR  := $(BUILD)/win32
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all native win32 deps test demo bench clean

all: native win32

deps:
	@scripts/install-deps.sh

native:
	cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(NATIVE_DIR) -j $(JOBS)

win32:
	cmake -S . -B $(WIN32_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake
	cmake --build $(WIN32_DIR) -j $(JOBS)

test: deps
	$(MAKE) all
	ctest --test-dir $(NATIVE_DIR) --output-on-failure -j $(JOBS)

demo: deps
	$(MAKE) native
	$(NATIVE_DIR)/orvane_demo $(NATIVE_DIR)/libzv_kvr.so

# Benchmarks of the native build (Release): each scene, frame size and kernel selection, with the
# table of ratios to a memcpy at the end. BENCH_ARGS passes Google Benchmark options.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: deps
	$(MAKE) native
	$(NATIVE_DIR)/bench/orvane_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD)
