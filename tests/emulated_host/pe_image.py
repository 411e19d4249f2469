"""Maps a 32-bit PE module into the emulator the way the Windows loader does.

The image goes to a base other than the one it was linked for, so every relocation must be right
for the module to work at all (the host's process rarely has the preferred base free). Sections get
the protection their flags ask for: code is not writable and read-only data stays read-only. Each
import slot is bound to an address that the caller's resolver gives.
"""

import pefile
from unicorn import UC_PROT_EXEC, UC_PROT_READ, UC_PROT_WRITE

PAGE = 0x1000
IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_REL_BASED_ABSOLUTE = 0
IMAGE_REL_BASED_HIGHLOW = 3
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_READ = 0x40000000
IMAGE_SCN_MEM_WRITE = 0x80000000


class LoadError(Exception):
    pass


def _round_up(value, step):
    return -(-value // step) * step


class PeImage:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = f.read()
        self.pe = pefile.PE(data=self.data)
        if self.pe.FILE_HEADER.Machine != IMAGE_FILE_MACHINE_I386:
            raise LoadError(f"{path}: machine {self.pe.FILE_HEADER.Machine:#x}, not i386")
        self.preferred_base = self.pe.OPTIONAL_HEADER.ImageBase
        self.size = _round_up(self.pe.OPTIONAL_HEADER.SizeOfImage, PAGE)
        self.base = None

    def exports(self):
        """{name: rva} of the named exports."""
        table = getattr(self.pe, "DIRECTORY_ENTRY_EXPORT", None)
        if table is None:
            return {}
        return {s.name.decode("ascii"): s.address for s in table.symbols if s.name is not None}

    def imports(self):
        """[(dll, name, slot rva)] of every import slot; name is None for imports by ordinal."""
        out = []
        for entry in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", []):
            dll = entry.dll.decode("ascii")
            for imp in entry.imports:
                name = imp.name.decode("ascii") if imp.name else None
                if name is None:
                    name = f"#{imp.ordinal}"
                out.append((dll, name, imp.address - self.preferred_base))
        return out

    def map_into(self, uc, base, resolve_import):
        """Maps the image at `base`; resolve_import(dll, name) gives the address for each slot."""
        if base == self.preferred_base:
            raise LoadError("load the image away from its preferred base, so relocations are exercised")
        self.base = base
        image = bytearray(self.size)
        headers = self.pe.OPTIONAL_HEADER.SizeOfHeaders
        image[:headers] = self.data[:headers]
        for section in self.pe.sections:
            raw = section.get_data()[: section.Misc_VirtualSize or section.SizeOfRawData]
            image[section.VirtualAddress: section.VirtualAddress + len(raw)] = raw

        self._relocate(image, base - self.preferred_base)
        for dll, name, slot in self.imports():
            image[slot: slot + 4] = resolve_import(dll, name).to_bytes(4, "little")

        uc.mem_map(base, self.size, UC_PROT_READ)
        uc.mem_write(base, bytes(image))
        for section in self.pe.sections:
            flags = section.Characteristics
            prot = UC_PROT_READ if flags & IMAGE_SCN_MEM_READ else 0
            if flags & IMAGE_SCN_MEM_WRITE:
                prot |= UC_PROT_WRITE
            if flags & IMAGE_SCN_MEM_EXECUTE:
                prot |= UC_PROT_EXEC
            size = _round_up(max(section.Misc_VirtualSize, 1), PAGE)
            uc.mem_protect(base + section.VirtualAddress, size, prot)

    def _relocate(self, image, delta):
        relocations = getattr(self.pe, "DIRECTORY_ENTRY_BASERELOC", None)
        if not relocations:
            if delta:
                raise LoadError("the module has no relocations and cannot be loaded away from its preferred base")
            return
        for block in relocations:
            for entry in block.entries:
                if entry.type == IMAGE_REL_BASED_ABSOLUTE:
                    continue
                if entry.type != IMAGE_REL_BASED_HIGHLOW:
                    raise LoadError(f"relocation type {entry.type} at rva {entry.rva:#x}")
                value = int.from_bytes(image[entry.rva: entry.rva + 4], "little")
                image[entry.rva: entry.rva + 4] = ((value + delta) & 0xFFFFFFFF).to_bytes(4, "little")

    def entry_point(self):
        rva = self.pe.OPTIONAL_HEADER.AddressOfEntryPoint
        return self.base + rva if rva else None

    def tls_callbacks(self, uc):
        """Addresses of the TLS callbacks, read from the relocated image, as the loader calls them."""
        tls = getattr(self.pe, "DIRECTORY_ENTRY_TLS", None)
        if tls is None or not tls.struct.AddressOfCallBacks:
            return []
        delta = self.base - self.preferred_base
        pointer = tls.struct.AddressOfCallBacks + delta
        out = []
        while True:
            callback = int.from_bytes(uc.mem_read(pointer, 4), "little")
            if callback == 0:
                return out
            out.append(callback)
            pointer += 4

    def tls_template(self, uc):
        """The initial thread-local data, as the loader copies it for each thread."""
        tls = getattr(self.pe, "DIRECTORY_ENTRY_TLS", None)
        if tls is None:
            return b""
        delta = self.base - self.preferred_base
        start, end = tls.struct.StartAddressOfRawData + delta, tls.struct.EndAddressOfRawData + delta
        return bytes(uc.mem_read(start, end - start)) + bytes(tls.struct.SizeOfZeroFill)

    def tls_index_address(self):
        tls = getattr(self.pe, "DIRECTORY_ENTRY_TLS", None)
        if tls is None:
            return None
        return tls.struct.AddressOfIndex + self.base - self.preferred_base
