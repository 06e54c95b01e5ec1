#pragma once
// Finds a member of a list kept in insertion order by its key in constant time, with no heap block
// per member: a table of positions in the list, probed from the key's hash and never more than
// half full. The list keeps the keys and their order; the table is told of each member the list
// appends, in order, and is cleared and told again after any other change to the list.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Core {

class PositionTable {
public:
    static constexpr size_t kNone = size_t(-1);

    // The position of a member recorded with this hash for which matches(position) holds, or kNone.
    template <class Matches>
    size_t Find(size_t hash, const Matches& matches) const {
        if (mSlots.empty()) return kNone;
        const uint32_t mixed = Mixed(hash);
        const size_t mask = mSlots.size() - 1;
        for (size_t at = mixed & mask; mSlots[at].position != 0; at = (at + 1) & mask) {
            const Slot& slot = mSlots[at];
            if (slot.hash == mixed && matches(size_t(slot.position - 1))) return size_t(slot.position - 1);
        }
        return kNone;
    }

    // Records the member at position, the next one of the list (Size()), with its key's hash.
    void Add(size_t position, size_t hash) {
        if ((mCount + 1) * 2 > mSlots.size()) Grow();
        Place(Slot{uint32_t(position + 1), Mixed(hash)});
        ++mCount;
    }

    // The members recorded.
    size_t Size() const { return mCount; }

    // Forgets every member; the room stays for the next list unless it is more than keptSlots.
    void Clear(size_t keptSlots = kNone) {
        mCount = 0;
        if (mSlots.capacity() > keptSlots) std::vector<Slot>().swap(mSlots);
        else mSlots.clear();
    }

private:
    struct Slot {
        uint32_t position = 0;  // the member's position plus one; 0: free
        uint32_t hash = 0;      // the key's hash, mixed: enough to find its place again
    };

    // Every bit of the hash reaches the low bits that pick a place: hashes of keys that differ in a
    // digit or two (checksums of texts, say) would otherwise crowd into runs of neighbouring places.
    static uint32_t Mixed(size_t hash) {
        uint64_t h = hash;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return uint32_t(h);
    }

    void Place(Slot slot) {
        const size_t mask = mSlots.size() - 1;
        size_t at = slot.hash & mask;
        while (mSlots[at].position != 0) at = (at + 1) & mask;
        mSlots[at] = slot;
    }

    void Grow() {
        std::vector<Slot> old;
        old.swap(mSlots);
        size_t size = 64;
        while (size < (mCount + 1) * 4) size *= 2;
        mSlots.assign(size, Slot{});
        for (const Slot& slot : old)
            if (slot.position != 0) Place(slot);
    }

    std::vector<Slot> mSlots;
    size_t mCount = 0;
};

}  // namespace Core
