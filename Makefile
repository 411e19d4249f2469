# Front door: `make` builds the native tree and the 32-bit Windows module; CMake does the work.
BUILD      ?= build
NATIVE_DIR := $(BUILD)/native
WIN32_DIR  := $(BUILD)/win32
WIN64_DIR  := $(BUILD)/win64
WEB_DIR    := $(BUILD)/web
SANITIZE_DIR := $(BUILD)/sanitize
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_CORES ?= $(JOBS)
FUZZ_TARGETS := $(foreach t,frame_pass subsampled_classes temporal_classes hit_clusters name_clusters leak_detector name_net,orvane_$(t)_fuzz)

DEMO_DIR   := $(BUILD)/demo
# The sample is lossy H.264 4:2:0 like the users' recordings: the demo masks it with the
# trackbar defaults, and orvane takes its subsampled detection for such input.
DEMO_SETTINGS ?=

.PHONY: all native win32 win64 test-win64 web deps test check sanitize fuzz fuzz-corpus demo dist bench bench-cli bench-count bench-leaks tune-check train-check train check-net clean

# WERROR=ON makes compiler warnings errors (`make test` sets it, so CI fails on a warning); without
# it a build tree keeps what it was configured with.
WERROR     ?=
CMAKE_WERROR := $(if $(WERROR),-DORVANE_WERROR=$(WERROR))
NATIVE_CONFIGURE := cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=Release -DORVANE_WIN32_MODULE=$(abspath $(WIN32_DIR))/zv_kvr.auf \
  -DORVANE_WEB_PAGE=$(abspath $(WEB_DIR))/orvane.html

all: native win32

deps:
	@scripts/install-deps.sh

native:
	$(NATIVE_CONFIGURE) $(CMAKE_WERROR)
	cmake --build $(NATIVE_DIR) -j $(JOBS)

win32:
	cmake -S . -B $(WIN32_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake $(CMAKE_WERROR)
	cmake --build $(WIN32_DIR) -j $(JOBS)

# The command for Windows, $(WIN64_DIR)/orvane.exe: x264 and FFmpeg from Debian's source packages,
# built once into $(WIN64_DIR)/prefix by the script, then the command against them.
WIN64_JOBS ?= $(shell n=$(JOBS); [ $$n -gt 12 ] && n=12; echo $$n)
win64: deps
	scripts/build-win64-deps.sh $(WIN64_DIR) $(WIN64_JOBS)
# CMake keeps what pkg-config said of the libraries: asked again after they were rebuilt.
	@[ $(WIN64_DIR)/command/CMakeCache.txt -nt $(WIN64_DIR)/prefix/.ffmpeg ] || rm -f $(WIN64_DIR)/command/CMakeCache.txt
	cmake -S . -B $(WIN64_DIR)/command -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake \
	  -DORVANE_WINDOWS_COMMAND=ON -DORVANE_WIN64_PREFIX=$(abspath $(WIN64_DIR))/prefix $(CMAKE_WERROR)
	cmake --build $(WIN64_DIR)/command -j $(WIN64_JOBS) --target orvane
	cp $(WIN64_DIR)/command/orvane.exe $(WIN64_DIR)/orvane.exe

# The command's tests again, against orvane.exe in wine (its own prefix under $(WIN64_DIR)), with
# the tests of Windows' own behaviour; the masked output is compared with the native build's.
WINEPREFIX_DIR := $(abspath $(WIN64_DIR))/wine
test-win64: deps
	$(MAKE) win64
	cmake --build $(WIN64_DIR)/command -j $(WIN64_JOBS) --target orvane_hold_file
	cp $(WIN64_DIR)/command/orvane_hold_file.exe $(WIN64_DIR)/
	$(NATIVE_CONFIGURE) $(CMAKE_WERROR) -DORVANE_WIN64_EXE=$(abspath $(WIN64_DIR))/orvane.exe -DORVANE_WINEPREFIX=$(WINEPREFIX_DIR)
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target orvane orvane_cli_tests
	WINEPREFIX=$(WINEPREFIX_DIR) WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d wine $(WIN64_DIR)/orvane.exe --version
	ctest --test-dir $(NATIVE_DIR) -L win64 --output-on-failure -j $(JOBS)

# The page, $(WEB_DIR)/orvane.html: the masking library compiled to WebAssembly by Debian's
# Emscripten, which finds its Node.js modules through NODE_PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs
web:
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_WERROR)
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR) -j $(JOBS)

# The full gate: both targets, the page and the sanitizer tree built with warnings as errors, every
# test (the page's in headless Chromium, the format check) among them.
test: deps
	$(MAKE) all web WERROR=ON
	ctest --test-dir $(NATIVE_DIR) -LE win64 --output-on-failure -j $(JOBS)
	$(MAKE) sanitize WERROR=ON

# The quick loop while working: an incremental native build of what the tests labelled `quick`
# need, and those tests (the unit tests, the native module, the orvane tool, the include and format
# checks); not the emulated host, the release checks or the sanitizer tree.
check:
	@[ -f $(NATIVE_DIR)/CMakeCache.txt ] || $(NATIVE_CONFIGURE)
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target orvane_unit_tests native_module_test orvane_names_tests orvane_cli_tests web_unit_tests
	ctest --test-dir $(NATIVE_DIR) -L quick --output-on-failure -j $(JOBS)

# The unit suite again, built with clang under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the fuzz targets run beside it (the frame pass's for a minute, the others 20 s each).
sanitize:
	CXX=clang++ cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON $(CMAKE_WERROR)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# A longer run of every fuzz target at once (FUZZ_SECONDS, ten minutes by default), FUZZ_CORES
# shared out between them; each target's executions and findings are printed at the end. New
# inputs go to the build tree; `make fuzz-corpus` folds the useful ones into the small committed
# corpora (tests/fuzz/<target>/corpus).
fuzz: deps
	CXX=clang++ cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON
	cmake --build $(SANITIZE_DIR) -j $(JOBS) --target $(FUZZ_TARGETS)
	scripts/fuzz.sh run $(SANITIZE_DIR) $(FUZZ_SECONDS) $(FUZZ_CORES)

fuzz-corpus:
	scripts/fuzz.sh merge $(SANITIZE_DIR)

demo: deps
	$(MAKE) native
	@mkdir -p $(DEMO_DIR)
	$(NATIVE_DIR)/orvane sample $(DEMO_DIR)/sample.mp4 -y
	$(NATIVE_DIR)/orvane $(DEMO_DIR)/sample.mp4 --preview $(DEMO_DIR)/preview.png --at 1 -y $(DEMO_SETTINGS)
	@echo "sample:  $(DEMO_DIR)/sample.mp4"
	@echo "preview: $(DEMO_DIR)/preview.png"
	@echo "masked:  $(DEMO_DIR)/masked.mp4"
	@echo "check:   $(DEMO_DIR)/check.png"
# The masking ends the demo, each masked frame checked as it goes to the encoder: the check
# reports apart the title lines above the names, which pairing type 3 leaves visible by design (it
# knows them from what the filter found). Exit status 3 (suspected names) is the check's finding,
# printed in its summary, not a failure of the demo: the sample's grass, wall and blurred road
# give the check name-like boxes (bench/README.md, "The sample's ground"), which the sheet shows.
	$(NATIVE_DIR)/orvane $(DEMO_DIR)/sample.mp4 -o $(DEMO_DIR)/masked.mp4 -y $(DEMO_SETTINGS) --check \
	  --sheet $(DEMO_DIR)/check.png || [ $$? -eq 3 ]

# orvane against Debian's ffmpeg doing the same encode of a 1080p clip; not part of `make test`.
bench-cli: deps
	$(MAKE) native
	scripts/bench-cli.sh $(NATIVE_DIR)/orvane

# The release for AviUtl users: dist/Orvane-<version>-win32.zip, with the page and orvane.exe, and
# dist/Orvane-<version>-win64-sources.zip, the sources orvane.exe was built from.
dist: deps
	$(MAKE) win32 web win64
	/usr/bin/python3 scripts/make_dist.py --module $(WIN32_DIR)/zv_kvr.auf --page $(WEB_DIR)/orvane.html --out dist \
	  --command $(WIN64_DIR)/orvane.exe --win64-sources $(WIN64_DIR)/src

# Benchmarks of the native build (Release): each scene, frame size and kernel selection, with the
# table of ratios to a memcpy at the end. BENCH_ARGS passes Google Benchmark options.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
bench: deps
	$(MAKE) native
	$(NATIVE_DIR)/bench/orvane_bench $(BENCH_ARGS)

# Instructions per 1920x1080 frame of each scene under callgrind: exact, where times drift.
bench-count: deps
	$(MAKE) native
	scripts/bench-count.sh $(NATIVE_DIR)/bench/orvane_frame_once

# Name coverage on recorded video: the corpus of bench/leaks is built into build/leaks once
# (delete it to rebuild), then every recording is masked at several tolerances and scored against
# the ground truth; each --detect mode is measured when orvane has the option, and `orvane check`
# is measured when orvane has the command, on the check corpus of each (masked files of every
# kind: names left visible or partly covered, covered by the blur and each solid fill at CRF 18 to
# 28 and from scaled recordings, frames put back), per kind of file. Last, the held-out corpus (real game art, fonts and seeds
# that training does not use, 4:2:0 recordings at CRF 18 to 28 and scaled by the recorder) is built
# into build/leaks/held-out once and measured with every --detect mode `orvane --help` names,
# pairing type 1 and the other settings at their defaults. Not part of `make test`.
LEAKS_DIR  ?= $(BUILD)/leaks
LEAKS_JOBS ?= 2
ORVANE     := $(NATIVE_DIR)/orvane
bench-leaks: deps
	@scripts/install-deps.sh debian-packages-learning.txt
	cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=Release -DORVANE_WIN32_MODULE=$(abspath $(WIN32_DIR))/zv_kvr.auf
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target orvane
	/usr/bin/python3 bench/leaks/make_corpus.py --out $(LEAKS_DIR) --jobs $(LEAKS_JOBS)
	/usr/bin/python3 bench/leaks/make_corpus.py --held-out --out $(LEAKS_DIR)/held-out --jobs 2 --scene-jobs $(LEAKS_JOBS)
	detect=""; if $(ORVANE) --help 2>&1 | grep -q -- '--detect'; then detect="exact,subsampled"; fi; \
	  /usr/bin/python3 bench/leaks/measure.py --orvane $(ORVANE) --corpus $(LEAKS_DIR) --jobs $(LEAKS_JOBS) \
	    --detect "$$detect" --json $(LEAKS_DIR)/measure.json
	if $(ORVANE) --help 2>&1 | grep -q 'orvane check'; then \
	  /usr/bin/python3 bench/leaks/check_corpus.py --orvane $(ORVANE) --corpus $(LEAKS_DIR) --jobs $(LEAKS_JOBS) && \
	  /usr/bin/python3 bench/leaks/measure_check.py --orvane $(ORVANE) --corpus $(LEAKS_DIR) \
	    --json $(LEAKS_DIR)/measure_check.json && \
	  /usr/bin/python3 bench/leaks/check_corpus.py --orvane $(ORVANE) --corpus $(LEAKS_DIR)/held-out --jobs $(LEAKS_JOBS) && \
	  /usr/bin/python3 bench/leaks/measure_check.py --orvane $(ORVANE) --corpus $(LEAKS_DIR)/held-out \
	    --json $(LEAKS_DIR)/held-out/measure_check.json; \
	else echo "bench-leaks: $(ORVANE) has no check command; the check measurement is skipped"; fi
	/usr/bin/python3 bench/leaks/measure_held_out.py --orvane $(ORVANE) --corpus $(LEAKS_DIR)/held-out \
	  --jobs $(LEAKS_JOBS) --json $(LEAKS_DIR)/measure_held_out.json

# The check's rule (SuspectRule in names/name_suspects.h) chosen again on the tuning recordings
# (never the held-out ones): the corpus and its check corpus when missing, then the grid judged on
# the clusters' evidence; it prints the rule to write into the header.
tune-check: deps
	@scripts/install-deps.sh debian-packages-learning.txt
	$(NATIVE_CONFIGURE)
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target orvane orvane_cli_tests
	[ -f $(LEAKS_DIR)/tuning/corpus.json ] || \
	  /usr/bin/python3 bench/leaks/make_corpus.py --tuning --out $(LEAKS_DIR)/tuning --jobs 2 --scene-jobs $(LEAKS_JOBS)
	/usr/bin/python3 bench/leaks/check_corpus.py --orvane $(ORVANE) --corpus $(LEAKS_DIR)/tuning --jobs $(LEAKS_JOBS)
	/usr/bin/python3 bench/leaks/tune_check.py --orvane $(ORVANE) --check-corpus $(LEAKS_DIR)/tuning/check \
	  --verdict-tests $(NATIVE_DIR)/tests/cli/orvane_cli_tests --jobs $(LEAKS_JOBS) --json $(LEAKS_DIR)/tuning/tune_check.json

# The check's verdict network (names/check_verdict.h), from nothing but the command: two training
# corpora over the train split's art with seeds of their own (neither the tuning nor the held-out
# ones), their check corpora, the network fitted to their clusters, its threshold chosen on the
# tuning check corpus; then the generated source names/check_verdict_weights.cpp and the test's
# fixture. The clusters' features come from the orvane built now, so build again after changing
# them. Not part of `make test`.
CHECK_TRAIN_SEEDS ?= 4409 5821
train-check: deps
	@scripts/install-deps.sh debian-packages-learning.txt
	$(NATIVE_CONFIGURE)
	cmake --build $(NATIVE_DIR) -j $(JOBS) --target orvane
	[ -f $(LEAKS_DIR)/tuning/corpus.json ] || \
	  /usr/bin/python3 bench/leaks/make_corpus.py --tuning --out $(LEAKS_DIR)/tuning --jobs 2 --scene-jobs $(LEAKS_JOBS)
	/usr/bin/python3 bench/leaks/check_corpus.py --orvane $(ORVANE) --corpus $(LEAKS_DIR)/tuning --jobs $(LEAKS_JOBS)
	for seed in $(CHECK_TRAIN_SEEDS); do \
	  [ -f $(LEAKS_DIR)/check-train-$$seed/corpus.json ] || \
	    /usr/bin/python3 bench/leaks/make_corpus.py --tuning --seed $$seed --out $(LEAKS_DIR)/check-train-$$seed \
	      --jobs 2 --scene-jobs $(LEAKS_JOBS) || exit 1; \
	  /usr/bin/python3 bench/leaks/check_corpus.py --orvane $(ORVANE) --corpus $(LEAKS_DIR)/check-train-$$seed \
	    --jobs $(LEAKS_JOBS) || exit 1; \
	done
	/usr/bin/python3 bench/leaks/train_check_verdict.py --orvane $(ORVANE) --tuning $(LEAKS_DIR)/tuning/check \
	  $(foreach seed,$(CHECK_TRAIN_SEEDS),--train $(LEAKS_DIR)/check-train-$(seed)/check) --jobs $(LEAKS_JOBS)
	/usr/bin/python3 bench/leaks/make_check_verdict_fixture.py

# The learned name detector, from nothing: the learning packages, the generated clips (under
# $(TRAIN_DATA), TRAIN_CLIPS of them; TRAIN_JOBS processes), the cascade's thresholds from the
# validation clips, the training, the threshold, the cascade checked through the network (kept
# unless a test of less work covers as many names), the integer model's validation figures, the
# generated source names/name_net_weights.cpp and the inference tests' fixtures made with it. Not
# part of `make test`.
TRAIN_DATA  ?= $(BUILD)/name_net_data
TRAIN_CLIPS ?= 2400
TRAIN_JOBS  ?= $(JOBS)
TRAIN_ARGS  ?=
train:
	scripts/install-deps.sh debian-packages-learning.txt
	rm -rf $(TRAIN_DATA)
	/usr/bin/python3 training/make_data.py --out $(TRAIN_DATA) --train-clips $(TRAIN_CLIPS) --jobs $(TRAIN_JOBS)
	/usr/bin/python3 training/cascade.py --data $(TRAIN_DATA) --jobs $(TRAIN_JOBS) --write $(TRAIN_DATA)/cascade.json
	/usr/bin/python3 training/train.py --data $(TRAIN_DATA) --cascade $(TRAIN_DATA)/cascade.json --jobs $(TRAIN_JOBS) \
	  --out training/out/name_net.json $(TRAIN_ARGS)
	/usr/bin/python3 training/val_threshold.py --data $(TRAIN_DATA) --jobs $(TRAIN_JOBS) --net training/out/name_net.json
	/usr/bin/python3 training/cascade.py --data $(TRAIN_DATA) --jobs $(TRAIN_JOBS) --weights training/out/name_net.json \
	  --into training/out/name_net.json
	/usr/bin/python3 training/evaluate.py --data $(TRAIN_DATA) --jobs $(TRAIN_JOBS) --net training/out/name_net.json --write
	/usr/bin/python3 training/dump_weights.py training/out/name_net.json --out names/name_net_weights.cpp
	/usr/bin/python3 training/make_fixtures.py --weights training/out/name_net.json --out tests/names/fixtures

# The check's own network (names/check_net_weights.cpp, kCheckNetWeights), which its rule in
# names/name_suspects.h was chosen with: a four-layer detector `make train` made, kept as data in
# training/out/check_net.json and not trained again, so that masking's network can change without
# moving the check's verdicts. This writes its source and its fixtures (tests/names/fixtures/check_net)
# from that file.
check-net:
	/usr/bin/python3 training/dump_weights.py training/out/check_net.json --out names/check_net_weights.cpp \
	  --symbol kCheckNetWeights --header names/check_net_weights.h
	/usr/bin/python3 training/make_fixtures.py --weights training/out/check_net.json \
	  --out tests/names/fixtures/check_net --network-only

clean:
	rm -rf $(BUILD)
