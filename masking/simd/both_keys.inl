// The colours of both key tables, each once, with the tables each is in: the kernels that test a
// pixel against both tables at once look it up among these. Included inside the kernel set's
// namespace, after key_slots.inl.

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
