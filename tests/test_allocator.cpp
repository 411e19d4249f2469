/*
 * Serves blocks from malloc and keeps each in a live set until it is released.
 */
#include "tests/test_allocator.h"

#include <cstdlib>
#include <cstring>

void* TestAllocator::Allocate(size_t bytes, void* context) {
    auto* self = static_cast<TestAllocator*>(context);
    if (++self->requests == self->refuse_request) return nullptr;
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) return nullptr;
    if (self->fill_byte >= 0) std::memset(block, self->fill_byte, bytes);
    self->live.insert(block);
    return block;
}

void TestAllocator::Release(void* block, void* context) {
    auto* self = static_cast<TestAllocator*>(context);
    ++self->releases;
    // Erasing first means a second release of the same block counts as foreign and does not reach
    // free.
    if (self->live.erase(block) == 0) {
        ++self->foreign_releases;
        return;
    }
    std::free(block);
}
