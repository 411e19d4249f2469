// The colours of both key tables, each once, with the tables each is in: the kernels that test a
// pixel against both tables at once look it up among these. Included inside the kernel set's
// namespace.

constexpr bool SameColour(const KeyColour& a, const KeyColour& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// The trigger and confirm keys together, each colour once, and which table each is in.
constexpr int kBothKeyCount = [] {
    int count = 9;
    for (const KeyColour& c : ConfirmKeys) {
        bool shared = false;
        for (const KeyColour& t : TriggerKeys) shared = shared || SameColour(c, t);
        count += shared ? 0 : 1;
    }
    return count;
}();
struct BothKeys {
    KeyColour key[kBothKeyCount];
    bool trigger[kBothKeyCount];
    bool confirm[kBothKeyCount];
};
constexpr BothKeys MakeBothKeys() {
    BothKeys b{};
    int n = 0;
    for (const KeyColour& t : TriggerKeys) b.key[n++] = t;
    for (int k = 0; k < 9; ++k) b.trigger[k] = true;
    for (const KeyColour& c : ConfirmKeys) {
        int at = n;
        for (int k = 0; k < 9; ++k)
            if (SameColour(c, b.key[k])) at = k;
        if (at == n) b.key[n++] = c;
        b.confirm[at] = true;
    }
    return b;
}
constexpr BothKeys kBothKeys = MakeBothKeys();
constexpr bool LumasDiffer(const BothKeys& b) {
    for (int i = 0; i < kBothKeyCount; ++i)
        for (int j = 0; j < i; ++j)
            if (b.key[i].y == b.key[j].y) return false;
    return true;
}
static_assert(LumasDiffer(kBothKeys), "two colours of the key tables share a luma");

// The tables of colour k of kBothKeys as a 16-bit word: 0x00FF for a trigger colour, 0xFF00 for a
// confirm colour, or both.
constexpr uint16_t TablesOf(int k) {
    return static_cast<uint16_t>((kBothKeys.trigger[k] ? 0x00FF : 0) | (kBothKeys.confirm[k] ? 0xFF00 : 0));
}

// Looking colours up by luma: `slot_of(luma, multiplier)` takes a luma to one of at most 64 slots.
// The first odd multiplier from `first` on, below `last`, that puts the lumas of kBothKeys in
// different slots; 0 if none does.
template <class SlotOf>
constexpr uint32_t SeparatingMultiplier(uint32_t first, uint32_t last, SlotOf slot_of) {
    for (uint32_t m = first; m < last; m += 2) {
        uint64_t used = 0;
        bool distinct = true;
        for (const KeyColour& k : kBothKeys.key) {
            const uint64_t bit = uint64_t{1} << slot_of(k.y, m);
            distinct = distinct && (used & bit) == 0;
            used |= bit;
        }
        if (distinct) return m;
    }
    return 0;
}
// For a slot without a colour: a luma whose own slot is another one, which no pixel landing in
// `slot` can equal.
template <class SlotOf>
constexpr int32_t LumaOfAnotherSlot(uint32_t slot, uint32_t multiplier, SlotOf slot_of) {
    int32_t luma = 0;
    while (static_cast<uint32_t>(slot_of(luma, multiplier)) == slot) ++luma;
    return luma;
}
