"""The emulated 32-bit host process: the module, its heap, a stack and the host's own memory.

Address space (everything else is unmapped, so a stray pointer faults):
  0x00100000  the stack, with unmapped pages below and above it
  0x00400000  the host's code page: the return address of every call into the module
  0x00500000  the import stubs (stand_ins.py)
  0x00600000  the descriptor table and the thread's information block, which FS selects
  0x10000000  the module, away from the base it was linked for
  0x20000000  the module's heap (guarded_heap.py)
  0x40000000  the host's own records and images, each between guard pages as well
"""

from unicorn import (UC_ARCH_X86, UC_HOOK_MEM_FETCH_UNMAPPED, UC_HOOK_MEM_INVALID, UC_MEM_FETCH_PROT,
                     UC_MEM_FETCH_UNMAPPED, UC_MEM_READ_PROT, UC_MEM_READ_UNMAPPED, UC_MEM_WRITE_PROT,
                     UC_MEM_WRITE_UNMAPPED, UC_MODE_32, UC_PROT_EXEC, UC_PROT_READ, UC_PROT_WRITE, Uc, UcError)
from unicorn.x86_const import (UC_X86_REG_DS, UC_X86_REG_EIP, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GDTR,
                               UC_X86_REG_SS)

from call_frame import CallFrame
from guarded_heap import GuardedHeap, HeapFault
from pe_image import PeImage
from stand_ins import StandIns

STACK_BASE, STACK_SIZE = 0x00100000, 0x00100000
HOST_CODE = 0x00400000
STUBS_BASE, STUBS_SIZE = 0x00500000, 0x1000
GDT_BASE, THREAD_BLOCK = 0x00600000, 0x00601000
IMAGE_BASE = 0x10000000
MODULE_HEAP = (0x20000000, 0x40000000)
HOST_HEAP = (0x40000000, 0x60000000)

DLL_PROCESS_DETACH, DLL_PROCESS_ATTACH = 0, 1

_ACCESS = {
    UC_MEM_READ_UNMAPPED: "read of unmapped memory",
    UC_MEM_WRITE_UNMAPPED: "write to unmapped memory",
    UC_MEM_FETCH_UNMAPPED: "jump to unmapped memory",
    UC_MEM_READ_PROT: "read of unreadable memory",
    UC_MEM_WRITE_PROT: "write to read-only memory",
    UC_MEM_FETCH_PROT: "jump into non-executable memory",
}


class EmulationFault(Exception):
    pass


class EmulatedHost:
    def __init__(self, module_path, stack_offset=4):
        self.uc = Uc(UC_ARCH_X86, UC_MODE_32)
        self.memory_faults = []
        self.uc.hook_add(UC_HOOK_MEM_INVALID | UC_HOOK_MEM_FETCH_UNMAPPED, self._on_invalid_memory)
        self.uc.mem_map(STACK_BASE, STACK_SIZE, UC_PROT_READ | UC_PROT_WRITE)
        self.uc.mem_map(HOST_CODE, 0x1000, UC_PROT_READ | UC_PROT_EXEC)
        self.uc.mem_write(HOST_CODE, b"\xf4")  # never executed: emulation stops on reaching it
        self.module_heap = GuardedHeap(self.uc, *MODULE_HEAP, "module heap", seed=11)
        self.host_heap = GuardedHeap(self.uc, *HOST_HEAP, "host", seed=12)
        self.stand_ins = StandIns(self, STUBS_BASE, STUBS_SIZE)
        self.frame = CallFrame(self, STACK_BASE + STACK_SIZE - 0x100, HOST_CODE)
        self.in_callback = None
        self.alignment_faults = []

        self.image = PeImage(module_path)
        self.image.map_into(self.uc, IMAGE_BASE, self.stand_ins.resolve)
        self._make_thread_block()

    def _make_thread_block(self):
        """The C runtime's start-up reads the thread's information block through FS (its own address
        at 0x18, the stack bounds at 4 and 8, the thread-local storage array at 0x2c)."""
        self.uc.mem_map(GDT_BASE, 0x2000, UC_PROT_READ | UC_PROT_WRITE)

        def segment(base, limit, access, flags):
            return ((limit & 0xFFFF) | (base & 0xFFFFFF) << 16 | access << 40 | (limit >> 16 & 0xF) << 48
                    | flags << 52 | (base >> 24) << 56).to_bytes(8, "little")

        flat_data = segment(0, 0xFFFFF, 0x92, 0xC)  # 4 GB, 32-bit, writable
        thread_data = segment(THREAD_BLOCK, 0xFFF, 0x92, 0x4)
        self.write(GDT_BASE, bytes(8) + flat_data + thread_data)
        self.uc.reg_write(UC_X86_REG_GDTR, (0, GDT_BASE, 3 * 8 - 1, 0))
        for register in (UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
            self.uc.reg_write(register, 1 << 3)
        self.uc.reg_write(UC_X86_REG_FS, 2 << 3)
        base = THREAD_BLOCK
        tls_array, tls_block, process_block = base + 0x800, base + 0x900, base + 0xC00
        self.write_u32(base + 0x00, 0xFFFFFFFF)  # no exception handler registered
        self.write_u32(base + 0x04, STACK_BASE + STACK_SIZE)
        self.write_u32(base + 0x08, STACK_BASE)
        self.write_u32(base + 0x18, base)
        self.write_u32(base + 0x2C, tls_array)
        self.write_u32(base + 0x30, process_block)
        self.write_u32(tls_array, tls_block)
        tls = self.image.tls_template(self.uc)
        if len(tls) > 0x300:
            raise EmulationFault(f"thread-local data of {len(tls)} bytes does not fit the thread block")
        self.write(tls_block, tls)

    # Loading, as the Windows loader does it: the TLS callbacks, then the entry point.
    def attach(self):
        index = self.image.tls_index_address()
        if index is not None:
            self.write_u32(index, 0)
        for callback in self.image.tls_callbacks(self.uc):
            self.call(callback, [IMAGE_BASE, DLL_PROCESS_ATTACH, 0], stdcall=True, what="TLS callback (attach)")
        entry = self.image.entry_point()
        if entry is not None:
            if self.call(entry, [IMAGE_BASE, DLL_PROCESS_ATTACH, 0], stdcall=True, what="DllMain (attach)") == 0:
                raise EmulationFault("the module's entry point refused DLL_PROCESS_ATTACH")

    def detach(self):
        entry = self.image.entry_point()
        if entry is not None:
            self.call(entry, [IMAGE_BASE, DLL_PROCESS_DETACH, 0], stdcall=True, what="DllMain (detach)")
        for callback in self.image.tls_callbacks(self.uc):
            self.call(callback, [IMAGE_BASE, DLL_PROCESS_DETACH, 0], stdcall=True, what="TLS callback (detach)")

    def export(self, name):
        exports = self.image.exports()
        if name not in exports:
            raise EmulationFault(f"the module exports no {name!r}; its exports are {sorted(exports)}")
        return IMAGE_BASE + exports[name]

    def call(self, address, args, stdcall=False, stack_offset=0, what=None, callback=False):
        """Calls into the module and returns EAX; raises EmulationFault on any fault.

        callback: the call is one of the filter's callbacks, made with the stack pointer at
        stack_offset modulo 16 before the call; inside it every call the module makes must again
        come with the stack aligned to 16, which only a callback that realigns on entry achieves.
        """
        what = what or f"call of {address:#x}"
        self.in_callback = what if callback else None
        try:
            return self.frame.run(address, args, stdcall, stack_offset, what)
        finally:
            self.in_callback = None

    def collect_faults(self):
        faults = (self.memory_faults + self.module_heap.faults + self.host_heap.faults + self.stand_ins.faults
                  + self.alignment_faults)
        self.memory_faults, self.module_heap.faults, self.host_heap.faults = [], [], []
        self.stand_ins.faults, self.alignment_faults = [], []
        return faults

    def on_import_call(self, qualified, esp):
        # At a stand-in's entry the return address has just been pushed: a caller that kept the
        # stack 16-byte aligned leaves ESP at 12 modulo 16.
        if self.in_callback and esp % 16 != 12:
            self.alignment_faults.append(
                f"{self.in_callback} called {qualified} with the stack at {(esp + 4) % 16} modulo 16: "
                "the callback did not realign the host's 4-byte-aligned stack")
            self.uc.emu_stop()

    def _on_invalid_memory(self, uc, access, address, size, value, user_data):
        eip = uc.reg_read(UC_X86_REG_EIP)
        where = self.describe(eip)
        self.memory_faults.append(f"{_ACCESS.get(access, 'bad access')}: {size} bytes at {address:#x} "
                                  f"{self.describe(address)}, from eip {eip:#x} {where}")
        return False

    def describe(self, address):
        if IMAGE_BASE <= address < IMAGE_BASE + self.image.size:
            return f"(module rva {address - IMAGE_BASE:#x})"
        for heap in (self.module_heap, self.host_heap):
            if heap.owns(address):
                for block in heap.blocks.values():
                    if block.region_start - 0x1000 <= address < block.region_end + 0x1000:
                        return f"(near the {block!r})"
                return f"(in the {heap.label} arena, in no live block)"
        if STACK_BASE - 0x10000 <= address < STACK_BASE + STACK_SIZE + 0x10000:
            return "(at the stack)"
        return ""

    # Memory, as the host sees it.
    def read(self, address, size):
        return bytes(self.uc.mem_read(address, size))

    def write(self, address, data):
        self.uc.mem_write(address, bytes(data))

    def u32(self, address):
        return int.from_bytes(self.read(address, 4), "little")

    def i32(self, address):
        return int.from_bytes(self.read(address, 4), "little", signed=True)

    def write_u32(self, address, value):
        self.write(address, (value & 0xFFFFFFFF).to_bytes(4, "little"))

    def check_range(self, address, size, what):
        """Raises HeapFault unless [address, address + size) is memory the module may use."""
        if size == 0:
            return
        for heap in (self.module_heap, self.host_heap):
            heap.check_range(address, size, what)
        for start, end, _ in self.uc.mem_regions():
            if start <= address and address + size - 1 <= end:
                return
        raise HeapFault(f"{what} touches {size} bytes at {address:#x}, which is not mapped memory")

    def writable(self, address, size):
        for start, end, perms in self.uc.mem_regions():
            if start <= address and address + size - 1 <= end:
                return bool(perms & UC_PROT_WRITE)
        return False

    def allocate(self, data, writable=True):
        """A host block holding `data`, between guard pages; read-only unless writable."""
        return self.host_heap.allocate(len(data), fill=bytes(data), writable=writable)


__all__ = ["EmulatedHost", "EmulationFault", "UcError", "HeapFault"]
