// A work-map allocator for tests: counts what the frame callback takes and gives back, can refuse
// one request, and can fill each block with one byte, as a heap full of old data would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "masking/filter_proc.h"

struct TestAllocator {
    int refuse_request = 0;  // 1-based number of the request to refuse; 0 refuses none
    int fill_byte = -1;      // byte each block is filled with; -1 leaves it as the heap gave it
    int requests = 0;
    int releases = 0;
    int foreign_releases = 0;  // releases of blocks this allocator did not hand out
    std::set<void*> live;

    MapAllocator Get() { return MapAllocator{Allocate, Release, this}; }

    static void* Allocate(size_t bytes, void* context);
    static void Release(void* block, void* context);
};
