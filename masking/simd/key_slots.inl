// Looking key colours up by luma, for the fast key tests with both tolerances 0, and the fact the
// black-frame shortcut of every fast scan rests on. Included inside the kernel set's namespace,
// after cell_bytes_x86.inl.
//
// Within a key table no two colours share a luma, so a pixel can equal at most the one colour
// whose luma is its own. A multiply and a shift take each luma to a slot, with a multiplier chosen
// at compile time so that no two colours of the table share a slot; the slot's colour is looked up
// and compared whole. A slot without a colour holds a luma whose own slot is another one, which no
// pixel landing there can equal. Each instruction set takes the slots its lookup reaches: 16 by
// byte (AVX2), 64 by lane (AVX-512), 64 one pixel at a time (SSE2).

constexpr bool SameColour(const KeyColour& a, const KeyColour& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// The slot of a luma by a 16-bit multiply and a shift, as MulLow16 and ShiftRight16 take it.
template <int kShift>
constexpr int LowWordSlot(int32_t y, uint32_t multiplier) {
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(y)) * multiplier) >> kShift;
}

// The first odd multiplier from `first` on, below `last`, with which `slot_of(luma, multiplier)`
// puts the lumas of `keys` in different slots (at most 64 of them); 0 if none does.
template <int N, class SlotOf>
constexpr uint32_t SeparatingMultiplier(const KeyColour (&keys)[N], uint32_t first, uint32_t last, SlotOf slot_of) {
    for (uint32_t m = first; m < last; m += 2) {
        uint64_t used = 0;
        bool distinct = true;
        for (const KeyColour& k : keys) {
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

// Black frames take a shortcut in every fast scan: a group equal to the first trigger key
// throughout has every pixel a trigger and none a confirm colour. That key is black.
constexpr bool BlackIsTheFirstTriggerKeyAndNoConfirmKey() {
    constexpr KeyColour kBlack{0, 0, 0};
    bool confirm = false;
    for (const KeyColour& k : ConfirmKeys) confirm = confirm || SameColour(k, kBlack);
    return SameColour(TriggerKeys[0], kBlack) && !confirm;
}
static_assert(BlackIsTheFirstTriggerKeyAndNoConfirmKey());
