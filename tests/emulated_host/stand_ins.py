"""What the module's imports resolve to: small stand-ins for the few system functions it may call.

Every import slot points at a stub of its own in a host code page. A hook on the stub runs the
stand-in in Python and sets EAX; the stub's `ret` (or `ret n` for the system's __stdcall
functions) then returns to the module as the real function would. An import without a stand-in
still gets a stub, so a module that merely links it loads; calling it fails the run, naming it.

The stand-ins cover heap allocation and byte fill and copy (the filter's own needs) and what the
C runtime's start-up and shut-down call when the loader attaches and detaches the module.
"""

from unicorn import UC_HOOK_CODE, UC_PROT_READ, UC_PROT_EXEC
from unicorn.x86_const import UC_X86_REG_EAX, UC_X86_REG_ESP

from guarded_heap import HeapFault

STUB_SIZE = 16

# _initterm calls each non-null function pointer of a table; it runs as x86 code in the host's
# page, so the module's initialisers run under the emulator like everything else:
#   push esi; push edi; mov esi,[esp+12]; mov edi,[esp+16]
#   l: cmp esi,edi; jae d; mov eax,[esi]; test eax,eax; jz n; call eax
#   n: add esi,4; jmp l
#   d: pop edi; pop esi; ret
INITTERM_CODE = bytes.fromhex("5657 8b74240c 8b7c2410 39fe 730d 8b06 85c0 7402 ffd0 83c604 ebef 5f 5e c3")


class StandInFault(Exception):
    pass


class StandIns:
    def __init__(self, host, base, size):
        self.host = host
        self.uc = host.uc
        self.base = base
        self.size = size
        self.next_stub = base
        self.by_address = {}  # stub address -> (qualified name, handler or None)
        self.calls = {}  # qualified name -> count
        self.faults = []
        self.data_imports = {}
        self.uc.mem_map(base, size, UC_PROT_READ | UC_PROT_EXEC)
        self.uc.hook_add(UC_HOOK_CODE, self._on_stub, begin=base, end=base + size - 1)

        # name -> (argument count, __stdcall?, handler). Handlers take the argument list.
        self.functions = {
            "msvcrt.dll": {
                "malloc": (1, False, self.malloc),
                "calloc": (2, False, self.calloc),
                "realloc": (2, False, self.realloc),
                "free": (1, False, self.free),
                "memset": (3, False, self.memset),
                "memcpy": (3, False, self.memcpy),
                "memmove": (3, False, self.memmove),
                "memchr": (3, False, self.memchr),
                "strlen": (1, False, self.strlen),
                "strncmp": (3, False, self.strncmp),
                "_lock": (1, False, lambda a: 0),
                "_unlock": (1, False, lambda a: 0),
            },
            "kernel32.dll": {
                # One thread: critical sections need no state.
                "InitializeCriticalSection": (1, True, lambda a: 0),
                "EnterCriticalSection": (1, True, lambda a: 0),
                "LeaveCriticalSection": (1, True, lambda a: 0),
                "DeleteCriticalSection": (1, True, lambda a: 0),
                # No other module is loaded in the emulated process.
                "GetModuleHandleA": (1, True, lambda a: 0),
                "LoadLibraryA": (1, True, lambda a: 0),
                "GetProcAddress": (2, True, lambda a: 0),
                "FreeLibrary": (1, True, lambda a: 1),
                "GetLastError": (0, True, lambda a: 0),
                "TlsGetValue": (1, True, lambda a: 0),
                "Sleep": (1, True, lambda a: 0),
            },
        }
        self.code_imports = {("msvcrt.dll", "_initterm"): INITTERM_CODE}
        # Data imports: the slot points at the data itself. The runtime's stdio table, written only
        # on error paths that call functions without stand-ins.
        self.data_sizes = {("msvcrt.dll", "_iob"): 3 * 32}

    def resolve(self, dll, name):
        key = (dll.lower(), name)
        if key in self.data_sizes:
            address = self.host.host_heap.allocate(self.data_sizes[key], fill=bytes(self.data_sizes[key]))
            self.data_imports[f"{dll}!{name}"] = address
            return address
        address = self.next_stub
        self.next_stub += STUB_SIZE
        if self.next_stub > self.base + self.size:
            raise StandInFault("too many imports for the stub page")
        qualified = f"{dll}!{name}"
        if key in self.code_imports:
            code = self.code_imports[key]
            if len(code) > STUB_SIZE:
                self.next_stub = address + -(-len(code) // STUB_SIZE) * STUB_SIZE
            self.uc.mem_write(address, code)
            self.by_address[address] = (qualified, None, False)
            return address
        argc, stdcall, handler = self.functions.get(key[0], {}).get(name, (0, False, None))
        stub = b"\xc2" + (4 * argc).to_bytes(2, "little") if stdcall and argc else b"\xc3"
        self.uc.mem_write(address, stub)
        self.by_address[address] = (qualified, handler, argc)
        return address

    def _on_stub(self, uc, address, size, user_data):
        entry = self.by_address.get(address)
        if entry is None:
            return  # inside a stand-in written in x86 code
        qualified, handler, argc = entry
        self.calls[qualified] = self.calls.get(qualified, 0) + 1
        esp = uc.reg_read(UC_X86_REG_ESP)
        self.host.on_import_call(qualified, esp)
        if handler is None and qualified.split("!")[1] != "_initterm":
            self.faults.append(f"the module called {qualified}, which a filter has no reason to call "
                               "(the emulated host provides no stand-in for it)")
            uc.emu_stop()
            return
        if handler is None:
            return
        args = [self.host.u32(esp + 4 + 4 * i) for i in range(argc)]
        try:
            result = handler(args)
        except (HeapFault, StandInFault) as fault:
            self.faults.append(f"{qualified}{tuple(hex(a) for a in args)}: {fault}")
            uc.emu_stop()
            return
        uc.reg_write(UC_X86_REG_EAX, result & 0xFFFFFFFF)

    # The C heap.
    def malloc(self, a):
        return self.host.module_heap.allocate(a[0])

    def calloc(self, a):
        count, size = a
        if count and size > 0xFFFFFFFF // count:
            return 0
        return self.host.module_heap.allocate(count * size, fill=bytes(count * size))

    def realloc(self, a):
        old, size = a
        if old == 0:
            return self.malloc([size])
        block = self.host.module_heap.block_at(old)
        if block is None:
            raise HeapFault(f"realloc of {old:#x}, which is not a live block")
        new = self.host.module_heap.allocate(size)
        keep = min(size, block.size)
        self.host.write(new, self.host.read(old, keep))
        self.host.module_heap.free(old)
        return new

    def free(self, a):
        if a[0]:
            self.host.module_heap.free(a[0])
        return 0

    # Bytes. Each range is checked against the live blocks before it is touched, since the stand-in
    # writes through the emulator's back door, where no guard hook sees it.
    def _check(self, address, size, what, write=False):
        self.host.check_range(address, size, what)
        if write and size and not self.host.writable(address, size):
            raise StandInFault(f"{what} is read-only memory at {address:#x}")

    def memset(self, a):
        dest, value, count = a
        self._check(dest, count, "memset destination", write=True)
        self.host.write(dest, bytes([value & 0xFF]) * count)
        return dest

    def memcpy(self, a):
        dest, src, count = a
        if count and (dest < src + count and src < dest + count):
            raise StandInFault("memcpy of overlapping ranges")
        return self.memmove(a)

    def memmove(self, a):
        dest, src, count = a
        self._check(src, count, "copy source")
        self._check(dest, count, "copy destination", write=True)
        self.host.write(dest, self.host.read(src, count))
        return dest

    def memchr(self, a):
        # Reads only as far as the first match, as the C library promises. Whole chunks are read
        # when they lie inside a live block; a chunk that does not is read byte by byte, so only
        # a byte before the match can fault.
        start, value, count = a
        needle = bytes([value & 0xFF])
        for offset in range(0, count, 256):
            size = min(256, count - offset)
            try:
                self._check(start + offset, size, "memchr range")
                found = self.host.read(start + offset, size).find(needle)
                if found >= 0:
                    return start + offset + found
                continue
            except HeapFault:
                pass
            for i in range(offset, offset + size):
                self._check(start + i, 1, "memchr range")
                if self.host.read(start + i, 1) == needle:
                    return start + i
        return 0

    def _string(self, address):
        out = bytearray()
        while True:
            self._check(address + len(out), 1, "string")
            byte = self.host.read(address + len(out), 1)[0]
            if byte == 0:
                return bytes(out)
            out.append(byte)

    def strlen(self, a):
        return len(self._string(a[0]))

    def strncmp(self, a):
        left, right, count = a
        x, y = self._string(left)[:count], self._string(right)[:count]
        return (x > y) - (x < y)
