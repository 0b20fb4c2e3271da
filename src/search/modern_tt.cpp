// Tarvok chess engine.
// The modern search's transposition table.
#include "search/modern_tt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr int BUCKET_ENTRIES = 4;
struct alignas(64) Bucket {
    ModernEntry entries[BUCKET_ENTRIES];
};
static_assert(sizeof(Bucket) == 64);

// Until the first resize (and when no memory could be had for one) the search uses this small
// table: the program image holds no more than that.
constexpr int FALLBACK_MB = 1;
Bucket fallback[uint64_t(FALLBACK_MB) * 1024 * 1024 / sizeof(Bucket)];

Bucket* buckets = fallback;
void* storage;  // what buckets lies in when allocated; nullptr for the fallback
uint64_t bucket_count = std::size(fallback);
int megabytes;
uint8_t generation;  // in the high six bits
bool written;        // an entry was stored since the last clear

// The evaluations stored since the square tables last changed are the ones still given out: those
// at most eval_age generations old.
int eval_age;

constexpr uint8_t GENERATION_STEP = 4;

__extension__ using Wide = unsigned __int128;

inline int age_of(const ModernEntry& e) { return uint8_t(generation - (e.age_bound & 0xFC)) >> 2; }

// Ages repeat after 64 generations. Each search sweeps a 32nd of the table, so that every entry is
// looked at once in 32 generations and loses its evaluation at 32: no evaluation kept is older
// than 63, and its age is exact.
constexpr int SWEEP_PARTS = 32;

void sweep_old_evals() {
    const uint64_t part = uint64_t(generation / GENERATION_STEP) % SWEEP_PARTS;
    const uint64_t end = bucket_count * (part + 1) / SWEEP_PARTS;
    for (uint64_t b = bucket_count * part / SWEEP_PARTS; b < end; b++) {
        for (ModernEntry& e : buckets[b].entries) {
            if (e.age_bound != 0 && age_of(e) >= SWEEP_PARTS) e.eval = MTT_NO_EVAL;
        }
    }
}

}  // namespace

bool mtt_resize(int mb) {
    mb = std::clamp(mb, MODERN_HASH_MIN_MB, MODERN_HASH_MAX_MB);
    const uint64_t count = uint64_t(mb) * 1024 * 1024 / sizeof(Bucket);
    // Zeroed memory from the system, aligned to the buckets by hand: its pages are touched only
    // as entries are written.
    void* fresh = nullptr;
    if (mb > FALLBACK_MB) {
        fresh = std::calloc(count * sizeof(Bucket) + alignof(Bucket), 1);
        if (fresh == nullptr) return false;
    }
    std::free(storage);
    storage = fresh;
    if (fresh == nullptr) {
        buckets = fallback;
        memset(static_cast<void*>(fallback), 0, sizeof fallback);
    } else {
        const auto address = reinterpret_cast<uintptr_t>(fresh);
        const uintptr_t offset = (alignof(Bucket) - address % alignof(Bucket)) % alignof(Bucket);
        buckets = reinterpret_cast<Bucket*>(static_cast<char*>(fresh) + offset);
    }
    bucket_count = count;
    megabytes = mb;
    written = false;
    generation = 0;
    eval_age = 0;
    return true;
}

int mtt_megabytes() { return megabytes; }

void mtt_release() {
    std::free(storage);
    storage = nullptr;
    buckets = fallback;
    bucket_count = std::size(fallback);
    megabytes = 0;
    written = true;  // the fallback may hold entries
    mtt_clear();
}

void mtt_clear() {
    // A large table comes back from the system zeroed, its pages untouched, sooner than it is
    // written over: a new game need not take seconds, nor all of the memory at once.
    constexpr uint64_t REALLOCATED_BYTES = uint64_t(64) << 20;
    if (written && storage != nullptr && bucket_count * sizeof(Bucket) >= REALLOCATED_BYTES) {
        const int mb = megabytes;
        std::free(storage);
        storage = nullptr;
        buckets = fallback;
        bucket_count = std::size(fallback);
        megabytes = 0;
        if (mtt_resize(mb)) return;
    }
    if (written) memset(static_cast<void*>(buckets), 0, bucket_count * sizeof(Bucket));
    written = false;
    generation = 0;
    eval_age = 0;
}

void mtt_new_search(bool same_tables) {
    generation = uint8_t(generation + GENERATION_STEP);
    eval_age = same_tables ? std::min(eval_age + 1, 63) : 0;
    if (written) sweep_old_evals();
}

int mtt_eval(const ModernEntry& e) {
    return e.eval == MTT_NO_EVAL || age_of(e) > eval_age ? MTT_NO_EVAL : e.eval;
}

inline uint64_t bucket_of(uint64_t key) { return uint64_t(Wide(key) * bucket_count >> 64); }

void mtt_prefetch(uint64_t key) { __builtin_prefetch(&buckets[bucket_of(key)]); }

ModernEntry* mtt_probe(uint64_t key, bool& found) {
    const uint64_t index = bucket_of(key);
    ModernEntry* e = buckets[index].entries;
    for (int i = 0; i < BUCKET_ENTRIES; i++) {
        if (e[i].key == key && e[i].age_bound != 0) {
            found = true;
            return &e[i];
        }
    }
    found = false;
    // An empty entry, or else the shallowest, oldest one makes way.
    ModernEntry* victim = &e[0];
    for (int i = 0; i < BUCKET_ENTRIES; i++) {
        if (e[i].age_bound == 0) return &e[i];
        if (e[i].depth - 8 * age_of(e[i]) < victim->depth - 8 * age_of(*victim)) victim = &e[i];
    }
    return victim;
}

void mtt_store(ModernEntry* e, uint64_t key, int score, int eval, int move, int depth,
               uint8_t bound) {
    written = true;
    const bool same = e->key == key;
    if (move != 0 || !same) e->move = uint16_t(move);
    if (!same || bound == BOUND_EXACT || depth + 3 >= e->depth || age_of(*e) != 0) {
        e->key = key;
        e->score = int16_t(score);
        e->eval = int16_t(eval);
        e->depth = int8_t(std::clamp(depth, 0, 127));
        e->age_bound = uint8_t(generation | bound);
    }
}

int mtt_hashfull() {
    int used = 0;
    for (int i = 0; i < 250; i++) {
        for (const ModernEntry& e : buckets[i].entries) {
            if (e.age_bound != 0 && (e.age_bound & 0xFC) == generation) used++;
        }
    }
    return used;
}
