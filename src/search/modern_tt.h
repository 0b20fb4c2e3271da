// Tarvok chess engine.
// The modern search's transposition table: buckets of four entries on 64-bit keys, bound types,
// replacement by depth and age, its size set in megabytes and allocated when first needed.
//
// Search threads share it without locks. An entry is two 64-bit words, its data and its key
// XOR its data, each read and written whole (relaxed atomics): a probe that meets a half-written
// entry decodes another key from it and misses, so whatever it is given is one store's whole entry
// of its own key. The table's size, its memory and its clearing are changed only between searches.
#pragma once

#include <cstdint>

constexpr int MODERN_HASH_MIN_MB = 1;
constexpr int MODERN_HASH_MAX_MB = 1 << 20;  // what GUIs offer; the machine may allow less
constexpr int MODERN_HASH_DEFAULT_MB = 16;

constexpr uint8_t BOUND_UPPER = 1;
constexpr uint8_t BOUND_LOWER = 2;
constexpr uint8_t BOUND_EXACT = 3;

constexpr int16_t MTT_NO_EVAL = INT16_MIN;  // no static evaluation stored, or a stale one

// What a probe found: a copy of the entry, read at once.
struct ModernEntry {
    uint64_t key;
    int16_t score;      // mate scores counted from this node, not from the root
    int16_t eval;       // the static evaluation
    uint16_t move;      // 0 when none
    int8_t depth;       // remaining depth; 0 for quiescence
    uint8_t age_bound;  // the search generation in the high six bits, the bound in the low two
};

// Where an entry lies in the table; only the table reads and writes it.
struct MttSlot;

// mtt_resize: a table of this many megabytes (clamped to the range above), empty. False when the
// memory cannot be had: the table then stays as it was (none before the first resize; a search
// without one uses a small fixed table). The search follows the Hash setting (hash_megabytes) at
// its start; setting Hash resizes at once, or, during a search, when it ends (the memory is taken
// at once all the same, so that a size that cannot be had is refused at once). A new table's
// memory comes zeroed from the system, its pages untouched until written: nothing to zero.
bool mtt_resize(int megabytes);
int mtt_megabytes();  // the table's size (the one it will have, during a search); 0 before any

// mtt_release: no table, as the program starts; the memory goes back.
void mtt_release();

// mtt_clear: every entry empty, the generation back to 0, zeroed by up to this many threads side
// by side (the search's Threads). During a search, when it ends.
void mtt_clear(int threads = 1);

// mtt_new_search: a new generation; older entries give way first. same_tables: the evaluation is
// made as in the last search (the root's square tables are the same); otherwise no evaluation
// stored before is given out again. The table is the search's until mtt_search_done.
void mtt_new_search(bool same_tables);

// mtt_search_done: the search has ended; a resize or clear asked for during it is made now.
void mtt_search_done();

// mtt_eval: the static evaluation stored in e, or MTT_NO_EVAL when there is none made with the
// running search's tables.
int mtt_eval(const ModernEntry& e);

// mtt_probe: the slot of key, its entry copied into entry (found), or else the slot a store of key
// should overwrite.
MttSlot* mtt_probe(uint64_t key, bool& found, ModernEntry& entry);

// mtt_prefetch: asks the memory for the bucket of key, which a probe will soon want.
void mtt_prefetch(uint64_t key);

// mtt_store: writes the node into the slot mtt_probe gave, unless a deeper result of the same
// position from this search is worth keeping (as the slot holds it now).
void mtt_store(MttSlot* slot, uint64_t key, int score, int eval, int move, int depth,
               uint8_t bound);

// mtt_hashfull: permille of a sample of entries written in this search.
int mtt_hashfull();
