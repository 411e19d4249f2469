# Front door: `make` builds the native tree and the 32-bit Windows module; CMake does the work.
BUILD      ?= build
NATIVE_DIR := $(BUILD)/native
WIN32_DIR  := $(BUILD)/win32
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all native win32 deps test demo dist clean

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
	$(NATIVE_DIR)/orvane_demo $(NATIVE_DIR)/libzv_kvr.so

# The release for AviUtl users: dist/Orvane-<version>-win32.zip.
dist: deps
	$(MAKE) win32
	/usr/bin/python3 scripts/make_dist.py --module $(WIN32_DIR)/zv_kvr.auf --out dist

clean:
	rm -rf $(BUILD)
