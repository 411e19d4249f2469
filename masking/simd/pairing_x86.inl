// The pairing of the fast kernels: PairPending.
// Included inside the kernel set's namespace, after the vec_*.h header and cell_bytes_x86.inl, and
// compiled once per instruction set. Every kernel gives exactly the result of its plain version in
// the pass files; where an input lies outside what it handles, it hands the row to the plain one.

// ---- PairPending --------------------------------------------------------------------------------

// Right to left, a register of cells at a time, each group's cells and partners read before it is
// written: every partner lies at least 25 positions before its cell, in a group not yet written.
// A partner counts when pending or already paired. Returns the cells left, 0..x.
template <class Ops>
inline int32_t PairGroups(uint8_t* cells, int32_t x, ptrdiff_t distance, uint8_t code, bool& paired) {
    const typename Ops::R pending = Ops::Splat(MarkPending), fill = Ops::Splat(code);
    for (; x >= Ops::kWidth; x -= Ops::kWidth) {
        uint8_t* p = cells + x - (Ops::kWidth - 1);
        const typename Ops::R c = Ops::Load(p);
        const typename Ops::R is_pending = Ops::Equal(c, pending);
        if (!Ops::Mask(is_pending)) continue;
        const typename Ops::R partners = Ops::Load(p - distance);
        const typename Ops::R pairs =
            Ops::And(is_pending, Ops::Or(Ops::Equal(partners, pending), Ops::Equal(partners, fill)));
        if (!Ops::Mask(pairs)) continue;
        Ops::Store(p, Ops::Select(pairs, c, fill));
        paired = true;
    }
    return x;
}

// The widest registers where the partners lie at least that far, 16 cells at a time after them.
bool PairRow(uint8_t* cells, int32_t n, ptrdiff_t distance, uint8_t code) {
    if (distance < 16) return PairRowPlain(cells, n, distance, code);
    bool paired = false;
    int32_t x = n;
    if (distance >= CellOps::kWidth) x = PairGroups<CellOps>(cells, x, distance, code, paired);
    if constexpr (CellOps::kWidth > 16) x = PairGroups<Cells16>(cells, x, distance, code, paired);
    const bool rest = PairRowPlain(cells, x, distance, code);
    return paired || rest;
}
