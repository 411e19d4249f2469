"""A heap whose every block sits between unmapped guard pages in the emulator's memory.

Each block gets pages of its own, placed so that the block ends as close to the end of its last
page as the alignment allows. The bytes of those pages that lie outside the block (before it, and
the few alignment bytes after it) are watched: any read or write there is a fault, and so is any
access to the unmapped pages around them. Freed pages are unmapped again and never reused, so a
use after free faults as well. New blocks are filled with junk, so a result that depends on memory
nobody cleared shows up as a difference.
"""

import random

from unicorn import UC_HOOK_MEM_READ, UC_HOOK_MEM_WRITE, UC_MEM_WRITE, UC_PROT_READ, UC_PROT_WRITE
from unicorn.x86_const import UC_X86_REG_EIP

PAGE = 0x1000


class HeapFault(Exception):
    pass


class Block:
    def __init__(self, address, size, region_start, region_end, hooks, label):
        self.address = address
        self.size = size
        self.region_start = region_start
        self.region_end = region_end
        self.hooks = hooks
        self.label = label

    def contains(self, address, size):
        return self.address <= address and address + size <= self.address + self.size

    def __repr__(self):
        return f"{self.label} block of {self.size} bytes at {self.address:#x}"


class GuardedHeap:
    """Blocks in [base, limit) of the emulator `uc`; `faults` collects what went wrong."""

    def __init__(self, uc, base, limit, label, seed=1):
        self.uc = uc
        self.base = base
        self.limit = limit
        self.label = label
        self.next_region = base + PAGE  # the page at base stays unmapped: the first leading guard
        self.blocks = {}  # address -> Block, the live blocks
        self.faults = []
        self.junk = random.Random(seed)

    def owns(self, address):
        return self.base <= address < self.limit

    def allocate(self, size, align=8, writable=True, fill=None):
        """A new block; fill: bytes to put in it (default junk)."""
        if size < 0:
            raise HeapFault(f"{self.label}: allocation of negative size {size}")
        data_pages = max(1, -(-(size + align) // PAGE))
        region_start = self.next_region
        region_end = region_start + data_pages * PAGE
        if region_end + PAGE > self.limit:
            raise HeapFault(f"{self.label}: arena exhausted allocating {size} bytes")
        self.next_region = region_end + PAGE  # one unmapped guard page after every region
        address = (region_end - size) // align * align

        self.uc.mem_map(region_start, region_end - region_start, UC_PROT_READ | UC_PROT_WRITE)  # data, never code
        if fill is None:
            fill = self.junk.randbytes(size)
        self.uc.mem_write(address, bytes(fill))
        hooks = []
        for start, end in ((region_start, address), (address + size, region_end)):
            if start < end:
                hooks.append(self.uc.hook_add(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, self._on_guard_access,
                                              begin=start, end=end - 1))
        if not writable:
            self.uc.mem_protect(region_start, region_end - region_start, UC_PROT_READ)
        block = Block(address, size, region_start, region_end, hooks, self.label)
        self.blocks[address] = block
        return address

    def free(self, address):
        block = self.blocks.pop(address, None)
        if block is None:
            raise HeapFault(f"{self.label}: free of {address:#x}, which is not a live block (double free or "
                            "a pointer the heap never returned)")
        for hook in block.hooks:
            self.uc.hook_del(hook)
        self.uc.mem_unmap(block.region_start, block.region_end - block.region_start)

    def block_at(self, address):
        return self.blocks.get(address)

    def check_range(self, address, size, what):
        """Raises unless [address, address + size) lies inside one live block (when it is in this heap)."""
        if size == 0 or not self.owns(address):
            return
        for block in self.blocks.values():
            if block.region_start <= address < block.region_end:
                if block.contains(address, size):
                    return
                raise HeapFault(f"{what} touches {size} bytes at {address:#x}, outside the {block!r}")
        raise HeapFault(f"{what} touches {size} bytes at {address:#x}, in no live {self.label} block")

    def live(self):
        return dict(self.blocks)

    def _on_guard_access(self, uc, access, address, size, value, user_data):
        kind = "write" if access == UC_MEM_WRITE else "read"
        owner = next((b for b in self.blocks.values() if b.region_start <= address < b.region_end), None)
        eip = uc.reg_read(UC_X86_REG_EIP)
        self.faults.append(f"{kind} of {size} bytes at {address:#x} (eip {eip:#x}) outside the {owner!r}")
        uc.emu_stop()

