// Tarvok chess engine.
// The modern search's transposition table.
#include "search/modern_tt.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int BUCKET_ENTRIES = 4;
struct alignas(64) Bucket {
    ModernEntry entries[BUCKET_ENTRIES];
};
static_assert(sizeof(Bucket) == 64);

constexpr uint64_t MAX_BUCKETS = uint64_t(MODERN_HASH_MAX_MB) * 1024 * 1024 / sizeof(Bucket);

// Fixed storage for the largest size: pages the chosen size never reaches are never touched.
Bucket buckets[MAX_BUCKETS];
uint64_t bucket_count = uint64_t(MODERN_HASH_DEFAULT_MB) * 1024 * 1024 / sizeof(Bucket);
int megabytes = MODERN_HASH_DEFAULT_MB;
uint8_t generation;  // in the high six bits
bool written;        // an entry was stored since the last clear

constexpr uint8_t GENERATION_STEP = 4;

__extension__ using Wide = unsigned __int128;

inline int age_of(const ModernEntry& e) { return uint8_t(generation - (e.age_bound & 0xFC)) >> 2; }

}  // namespace

void mtt_resize(int mb) {
    mtt_clear();  // at the old size, which may be the larger
    megabytes = std::clamp(mb, MODERN_HASH_MIN_MB, MODERN_HASH_MAX_MB);
    bucket_count = uint64_t(megabytes) * 1024 * 1024 / sizeof(Bucket);
}

int mtt_megabytes() { return megabytes; }

void mtt_clear() {
    if (written) memset(static_cast<void*>(buckets), 0, bucket_count * sizeof(Bucket));
    written = false;
    generation = 0;
}

void mtt_new_search() { generation = uint8_t(generation + GENERATION_STEP); }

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
