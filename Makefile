# Front door: `make` builds the native tree and the 32-bit Windows module; CMake does the work.
BUILD      ?= build
NATIVE_DIR := $(BUILD)/native
WIN32_DIR  := $(BUILD)/win32
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

DEMO_DIR   := $(BUILD)/demo
# The sample is H.264 4:2:0, whose colours drift from the exact key colours at the letters'
# edges, as in any lossy recording: the demo raises the tolerances as a user would, and shows
# every name block with pairing type 1.
DEMO_SETTINGS ?= --type 1 --luma-tolerance 32 --chroma-tolerance 32

.PHONY: all native win32 deps test demo dist bench-cli clean

all: native win32

deps:
	@scripts/install-deps.sh

native:
	cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=Release -DORVANE_WIN32_MODULE=$(abspath $(WIN32_DIR))/zv_kvr.auf
	cmake --build $(NATIVE_DIR) -j $(JOBS)

win32:
	cmake -S . -B $(WIN32_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake
	cmake --build $(WIN32_DIR) -j $(JOBS)

test: deps
	$(MAKE) all
	ctest --test-dir $(NATIVE_DIR) --output-on-failure -j $(JOBS)

demo: deps
	$(MAKE) native
	@mkdir -p $(DEMO_DIR)
	$(NATIVE_DIR)/orvane sample $(DEMO_DIR)/sample.mp4 -y
	$(NATIVE_DIR)/orvane $(DEMO_DIR)/sample.mp4 -o $(DEMO_DIR)/masked.mp4 -y $(DEMO_SETTINGS)
	$(NATIVE_DIR)/orvane $(DEMO_DIR)/sample.mp4 --preview $(DEMO_DIR)/preview.png --at 1 -y $(DEMO_SETTINGS)
	@echo "sample:  $(DEMO_DIR)/sample.mp4"
	@echo "masked:  $(DEMO_DIR)/masked.mp4"
	@echo "preview: $(DEMO_DIR)/preview.png"

# orvane against Debian's ffmpeg doing the same encode of a 1080p clip; not part of `make test`.
bench-cli: deps
	$(MAKE) native
	scripts/bench-cli.sh $(NATIVE_DIR)/orvane

# The release for AviUtl users: dist/Orvane-<version>-win32.zip.
dist: deps
	$(MAKE) win32
	/usr/bin/python3 scripts/make_dist.py --module $(WIN32_DIR)/zv_kvr.auf --out dist

clean:
	rm -rf $(BUILD)
