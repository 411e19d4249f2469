# Front door: `make` builds the native tree and the 32-bit Windows module; CMake does the work.
BUILD      ?= build
NATIVE_DIR := $(BUILD)/native
WIN32_DIR  := $(BUILD)/win32
SANITIZE_DIR := $(BUILD)/sanitize
FUZZ_SECONDS ?= 600
FUZZER     := $(SANITIZE_DIR)/tests/fuzz/orvane_frame_pass_fuzz
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all native win32 deps test sanitize fuzz fuzz-corpus demo clean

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
	$(MAKE) sanitize

# The unit suite again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the frame-pass fuzz target run for a minute beside it.
sanitize:
	CXX=clang++ cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# A longer fuzz run (FUZZ_SECONDS, ten minutes by default). New inputs go to the build tree;
# `make fuzz-corpus` folds the useful ones into the small committed corpus.
fuzz: deps
	CXX=clang++ cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target orvane_frame_pass_fuzz
	mkdir -p $(SANITIZE_DIR)/tests/fuzz/corpus $(SANITIZE_DIR)/tests/fuzz/artifacts
	$(FUZZER) -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -timeout=20 -print_final_stats=1 \
	  -artifact_prefix=$(SANITIZE_DIR)/tests/fuzz/artifacts/ $(SANITIZE_DIR)/tests/fuzz/corpus tests/fuzz/corpus

fuzz-corpus:
	rm -rf $(SANITIZE_DIR)/tests/fuzz/merged && mkdir -p $(SANITIZE_DIR)/tests/fuzz/merged
	$(FUZZER) -merge=1 -use_counters=0 -max_len=8192 $(SANITIZE_DIR)/tests/fuzz/merged tests/fuzz/corpus $(SANITIZE_DIR)/tests/fuzz/corpus
	rm -f tests/fuzz/corpus/* && cp $(SANITIZE_DIR)/tests/fuzz/merged/* tests/fuzz/corpus/

demo: deps
	$(MAKE) native
	$(NATIVE_DIR)/orvane_demo $(NATIVE_DIR)/libzv_kvr.so

clean:
	rm -rf $(BUILD)
