"""One call into the module, made the way a 32-bit Windows caller makes it, and checked afterwards.

The arguments are pushed right to left and a return address into the host's code page goes on
top. The caller's registers are set to distinct values first; on return the callee must have kept
EBX, ESI, EDI and EBP, and must have popped exactly what its convention says: only the return
address for a C-convention function (the caller removes the arguments), the arguments too for
__stdcall.
"""

import random

from unicorn import UcError
from unicorn.x86_const import (UC_X86_REG_EAX, UC_X86_REG_EBP, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDI,
                               UC_X86_REG_EDX, UC_X86_REG_EFLAGS, UC_X86_REG_EIP, UC_X86_REG_ESI, UC_X86_REG_ESP)

CALLEE_SAVED = {"ebx": UC_X86_REG_EBX, "esi": UC_X86_REG_ESI, "edi": UC_X86_REG_EDI, "ebp": UC_X86_REG_EBP}
TIMEOUT_US = 120 * 1000 * 1000


class CallFrame:
    def __init__(self, host, stack_top, return_address):
        self.host = host
        self.stack_top = stack_top
        self.return_address = return_address
        self.random = random.Random(7)

    def run(self, address, args, stdcall, stack_offset, what):
        from host import EmulationFault  # the host module imports this one

        uc = self.host.uc
        # ESP just before the call instruction, stack_offset bytes past a 16-byte boundary.
        before_call = (self.stack_top - 4 * len(args)) // 16 * 16 - 16 + stack_offset
        for i, arg in enumerate(args):
            self.host.write_u32(before_call + 4 * i, arg)
        entry_esp = before_call - 4
        self.host.write_u32(entry_esp, self.return_address)

        saved = {name: self.random.getrandbits(32) | 0x01010101 for name in CALLEE_SAVED}
        for name, reg in CALLEE_SAVED.items():
            uc.reg_write(reg, saved[name])
        for reg in (UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX):
            uc.reg_write(reg, self.random.getrandbits(32))
        uc.reg_write(UC_X86_REG_EFLAGS, 0x202)  # direction flag clear, as the ABI promises
        uc.reg_write(UC_X86_REG_ESP, entry_esp)

        error = None
        try:
            uc.emu_start(address, self.return_address, timeout=TIMEOUT_US)
        except UcError as e:
            error = e
        faults = self.host.collect_faults()
        eip = uc.reg_read(UC_X86_REG_EIP)
        if faults or error is not None or eip != self.return_address:
            detail = "; ".join(faults) or (f"emulator: {error}" if error else f"did not return (eip {eip:#x})")
            raise EmulationFault(f"{what}: {detail}")

        problems = []
        esp = uc.reg_read(UC_X86_REG_ESP)
        expected = before_call + (4 * len(args) if stdcall else 0)
        if esp != expected:
            convention = "__stdcall" if stdcall else "C-convention"
            problems.append(f"ESP is {esp - before_call:+d} bytes from where it was before the call; a "
                            f"{convention} callee leaves it at {expected - before_call:+d}")
        for name, reg in CALLEE_SAVED.items():
            value = uc.reg_read(reg)
            if value != saved[name]:
                problems.append(f"{name.upper()} changed from {saved[name]:#x} to {value:#x}")
        if problems:
            raise EmulationFault(f"{what}: " + "; ".join(problems))
        return uc.reg_read(UC_X86_REG_EAX)
