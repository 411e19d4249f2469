"""The emulated host's own checks, each shown to catch the fault it exists for.

Small pieces of x86 code, written into a scratch code page of a host that has the real module
loaded, make one mistake each; the host must refuse every one of them with a message that names the
fault, and must accept the same code without the mistake.
"""

import struct
import unittest

from unicorn import UC_PROT_EXEC, UC_PROT_READ

from emulated_filter import check_freed
from host import EmulatedHost, EmulationFault
from modules import win32_module

SCRATCH = 0x00700000


def call_import(address):
    return b"\xb8" + struct.pack("<I", address) + b"\xff\xd0"  # mov eax, address; call eax


class HostChecks(unittest.TestCase):
    def setUp(self):
        self.host = EmulatedHost(win32_module())
        self.host.attach()
        self.host.uc.mem_map(SCRATCH, 0x1000, UC_PROT_READ | UC_PROT_EXEC)
        self.stubs = {name: address for address, (name, _, _) in self.host.stand_ins.by_address.items()}

    def tearDown(self):
        self.host.detach()

    def stub(self, name):
        return self.stubs[name]

    def run_code(self, code, args=(), **kwargs):
        self.host.write(SCRATCH, code)
        return self.host.call(SCRATCH, list(args), what="scratch code", **kwargs)

    def malloc_then(self, size, body, free=True):
        """malloc(size) into EAX, then body (EAX holds the block), then free it."""
        code = b"\x6a" + bytes([size]) + call_import(self.stub("msvcrt.dll!malloc")) + b"\x83\xc4\x04"
        code += b"\x50" + body + b"\x58"  # keep the block on the stack around the body
        if free:
            code += b"\x50" + call_import(self.stub("msvcrt.dll!free")) + b"\x83\xc4\x04"
        return code + b"\xc3"

    def assertFault(self, code, *fragments, **kwargs):
        with self.assertRaises(EmulationFault) as caught:
            self.run_code(code, **kwargs)
        for fragment in fragments:
            self.assertIn(fragment, str(caught.exception))

    def test_inside_the_block_is_fine(self):
        # mov byte [eax], 1; mov byte [eax+12], 1; mov cl, [eax+12]
        self.run_code(self.malloc_then(13, b"\xc6\x00\x01\xc6\x40\x0c\x01\x8a\x48\x0c"))

    def test_write_just_past_the_end(self):
        self.assertFault(self.malloc_then(13, b"\xc6\x40\x0d\x01"), "write of 1 bytes", "block of 13 bytes")

    def test_write_into_the_guard_page(self):
        self.assertFault(self.malloc_then(16, b"\xc6\x40\x10\x01"), "write to unmapped memory", "block of 16 bytes")

    def test_read_just_before_the_start(self):
        self.assertFault(self.malloc_then(13, b"\x8a\x48\xff"), "read of 1 bytes", "block of 13 bytes")

    def test_use_after_free(self):
        # free the block, then write to it
        code = (b"\x6a\x08" + call_import(self.stub("msvcrt.dll!malloc")) + b"\x83\xc4\x04\x89\xc6\x56"
                + call_import(self.stub("msvcrt.dll!free")) + b"\x83\xc4\x04\xc6\x06\x01\xc3")
        self.assertFault(code, "write to unmapped memory")

    def test_memset_past_the_end(self):
        # memset(block, 0, 14) on a block of 13
        body = b"\x6a\x0e\x6a\x00\x50" + call_import(self.stub("msvcrt.dll!memset")) + b"\x83\xc4\x0c"
        self.assertFault(self.malloc_then(13, body), "memset destination touches 14 bytes")

    def test_leak(self):
        before = self.host.module_heap.live()
        self.run_code(self.malloc_then(8, b"", free=False))
        with self.assertRaises(EmulationFault) as caught:
            check_freed(self.host, before, "scratch code")
        self.assertIn("without freeing", str(caught.exception))

    def test_double_free(self):
        free = b"\x50" + call_import(self.stub("msvcrt.dll!free")) + b"\x58"
        self.assertFault(self.malloc_then(8, free), "not a live block")

    def test_import_without_stand_in(self):
        self.assertFault(call_import(self.stub("msvcrt.dll!abort")) + b"\xc3", "msvcrt.dll!abort")

    def test_memset_into_read_only_host_memory(self):
        image = self.host.allocate(bytes(64), writable=False)
        code = (b"\x6a\x10\x6a\x00\x68" + struct.pack("<I", image) + call_import(self.stub("msvcrt.dll!memset"))
                + b"\x83\xc4\x0c\xc3")
        self.assertFault(code, "memset destination is read-only")

    def test_callee_pops_its_arguments(self):
        self.assertFault(b"\xc2\x08\x00", "ESP is +8 bytes", args=(1, 2))  # ret 8, called as a C function

    def test_callee_clobbers_ebx(self):
        self.assertFault(b"\x31\xdb\xc3", "EBX changed")  # xor ebx, ebx; ret

    def test_write_to_read_only_host_memory(self):
        image = self.host.allocate(bytes(64), writable=False)
        self.assertFault(b"\xc6\x05" + struct.pack("<I", image) + b"\x01\xc3", "write to read-only memory")

    def gcc_style(self):
        """What GCC emits when it assumes the stack was 16-byte aligned before the call:
        sub esp, 28; mov [esp], 8; call malloc; mov [esp], eax; call free; add esp, 28; ret"""
        return (b"\x83\xec\x1c\xc7\x04\x24\x08\x00\x00\x00" + call_import(self.stub("msvcrt.dll!malloc"))
                + b"\x89\x04\x24" + call_import(self.stub("msvcrt.dll!free")) + b"\x83\xc4\x1c\xc3")

    def test_callback_that_does_not_realign(self):
        self.run_code(self.gcc_style(), stack_offset=0, callback=True)  # fine where the caller aligns to 16
        for offset in (4, 8, 12):
            with self.subTest(stack_offset=offset):
                self.assertFault(self.gcc_style(), "did not realign", stack_offset=offset, callback=True)

    def test_callback_that_realigns(self):
        # push ebp; mov ebp, esp; and esp, -16; sub esp, 12; malloc(8); free(it); mov esp, ebp; pop ebp; ret
        code = (b"\x55\x89\xe5\x83\xe4\xf0\x83\xec\x0c" + b"\x6a\x08" + call_import(self.stub("msvcrt.dll!malloc"))
                + b"\x83\xc4\x04\x50" + call_import(self.stub("msvcrt.dll!free")) + b"\x83\xc4\x04\x89\xec\x5d\xc3")
        for offset in (4, 8, 12):
            with self.subTest(stack_offset=offset):
                self.run_code(code, stack_offset=offset, callback=True)

if __name__ == "__main__":
    unittest.main(verbosity=2)
