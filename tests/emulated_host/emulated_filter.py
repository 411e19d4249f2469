"""The 32-bit module driven as the host drives it: through GetFilterTable and the descriptor's callbacks.

The host's records are written at their 32-bit offsets into host memory. The edit image, the
setting values and the host's filter record are read-only, so the filter cannot write them; the
temp image has exactly max_w x max_h pixels between guard pages, so it cannot write past them.
"""

import struct

from host import EmulatedHost, EmulationFault

DESCRIPTOR_SIZE = 140
FRAME_INFO_SIZE = 104
FRAME_CALLBACK_OFFSET = 48
INIT_CALLBACK_OFFSET = 52
SETTING_VALUES_OFFSET = 68
STACK_OFFSETS = (4, 8, 12)  # where a host that keeps only 4-byte alignment may leave ESP


def check_freed(host, before, what):
    """Raises unless every block allocated since `before` (a snapshot of the live blocks) was freed."""
    leaked = [block for address, block in host.module_heap.live().items() if address not in before]
    if leaked:
        raise EmulationFault(f"{what} returned without freeing {leaked}")


class EmulatedFilter:
    def __init__(self, module_path):
        self.host = EmulatedHost(module_path)
        self.host.attach()
        self.calls = 0
        self.descriptor = self.get_filter_table()

    def get_filter_table(self):
        return self.host.call(self.host.export("GetFilterTable"), [], stack_offset=self._next_offset(),
                              what="GetFilterTable")

    def _next_offset(self):
        self.calls += 1
        return STACK_OFFSETS[self.calls % len(STACK_OFFSETS)]

    def callback(self, offset):
        return self.host.u32(self.descriptor + offset)

    def instance_record(self, settings_address):
        """The host's own record for the filter: the descriptor's bytes with setting_values filled in."""
        record = bytearray(self.host.read(self.descriptor, DESCRIPTOR_SIZE))
        record[SETTING_VALUES_OFFSET: SETTING_VALUES_OFFSET + 4] = settings_address.to_bytes(4, "little")
        return record

    def filter_init(self):
        host = self.host
        settings = host.allocate(struct.pack("<9i", *[0] * 9), writable=False)
        instance = host.allocate(self.instance_record(settings), writable=False)
        before = host.module_heap.live()
        result = host.call(self.callback(INIT_CALLBACK_OFFSET), [instance], stack_offset=self._next_offset(),
                           what="FilterInit", callback=True)
        self._check_freed(before, "FilterInit")
        host.host_heap.free(instance)
        host.host_heap.free(settings)
        return result

    def run(self, frame, settings, host_flags, host_fields):
        """Runs FilterProc on the frame; returns (result, temp bytes). Raises EmulationFault on any fault."""
        host = self.host
        edit = host.allocate(frame.edit, writable=False)
        temp = host.allocate(frame.temp)
        values = host.allocate(struct.pack("<9i", *settings), writable=False)
        instance = host.allocate(self.instance_record(values), writable=False)
        record = struct.pack("<iIIiiii19i", host_flags, edit, temp, frame.w, frame.h, frame.max_w, frame.max_h,
                             *host_fields)
        info = host.allocate(record)

        before = host.module_heap.live()
        offset = self._next_offset()
        result = host.call(self.callback(FRAME_CALLBACK_OFFSET), [instance, info], stack_offset=offset,
                           what=f"FilterProc (stack at {offset} modulo 16)", callback=True)
        self._check_freed(before, "FilterProc")

        expected = bytearray(record)
        expected[4:12] = struct.pack("<II", temp, edit)
        after = host.read(info, FRAME_INFO_SIZE)
        if after != bytes(expected):
            changed = [i for i in range(FRAME_INFO_SIZE) if after[i] != expected[i]]
            raise EmulationFault(f"FilterProc left the FrameInfo wrong at bytes {changed} (the two image "
                                 "pointers must be exchanged and nothing else written)")
        output = host.read(temp, len(frame.temp))
        for block in (info, instance, values, temp, edit):
            host.host_heap.free(block)
        return result, output

    def _check_freed(self, before, what):
        check_freed(self.host, before, what)

    def close(self):
        self.host.detach()
        left = self.host.module_heap.live()
        if left:
            raise EmulationFault(f"after the module was detached, the heap still holds {list(left.values())}")
