// Tarvok chess engine.
// The modern search's transposition table.
#include "search/modern_tt.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

// The two words of an entry, plain memory (calloc's zeroed pages are empty entries) read and
// written only through atomic_ref. data packs the score (bits 0-15), the evaluation (16-31), the
// move (32-47), the depth (48-55) and the age and bound (56-63); check is the key XOR data.
struct MttSlot {
    uint64_t check;
    uint64_t data;
};

namespace {

constexpr int BUCKET_ENTRIES = 4;
struct alignas(64) Bucket {
    MttSlot slots[BUCKET_ENTRIES];
};
static_assert(sizeof(Bucket) == 64);

using Word = std::atomic_ref<uint64_t>;
static_assert(Word::is_always_lock_free);

inline uint64_t load(uint64_t& word) { return Word(word).load(std::memory_order_relaxed); }
inline void store(uint64_t& word, uint64_t value) {
    Word(word).store(value, std::memory_order_relaxed);
}

inline uint8_t age_bound_of(uint64_t data) { return uint8_t(data >> 56); }
inline int depth_of(uint64_t data) { return int8_t(uint8_t(data >> 48)); }
inline uint16_t move_of(uint64_t data) { return uint16_t(data >> 32); }
inline uint64_t packed(int score, int eval, uint16_t move, int depth, uint8_t age_bound) {
    return uint64_t(uint16_t(score)) | uint64_t(uint16_t(eval)) << 16 | uint64_t(move) << 32 |
           uint64_t(uint8_t(int8_t(depth))) << 48 | uint64_t(age_bound) << 56;
}
constexpr uint64_t EVAL_BITS = uint64_t(0xFFFF) << 16;

// Until the first resize (and when no memory could be had for one) the search uses this small
// table: the program image holds no more than that.
constexpr int FALLBACK_MB = 1;
constexpr uint64_t FALLBACK_BUCKETS = uint64_t(FALLBACK_MB) * 1024 * 1024 / sizeof(Bucket);
// Apart from the table's state, so that it stays in zeroed memory: the state points into it.
Bucket fallback[FALLBACK_BUCKETS];

// The table, one per process: every search thread shares it.
struct ModernTable {
    // Changed only between searches, when no other thread reads them.
    Bucket* buckets = fallback;
    void* storage = nullptr;  // what buckets lies in when allocated; nullptr for the fallback
    uint64_t bucket_count = FALLBACK_BUCKETS;
    int megabytes = 0;

    // Read by every search thread; written between searches, and written (once) by any.
    std::atomic<uint8_t> generation{0};  // in the high six bits
    std::atomic<bool> written{false};    // an entry was stored since the last clear

    // The evaluations stored since the square tables last changed are the ones still given out:
    // those at most eval_age generations old.
    std::atomic<int> eval_age{0};

    // A resize or clear asked for while a search has the table, made when it ends. Only the
    // thread that runs the search and reads the input asks, so these are its own.
    bool searching = false;
    bool resize_pending = false;
    int pending_megabytes = 0;
    void* pending_storage = nullptr;
    bool clear_pending = false;
    int clear_threads = 0;
};
constinit ModernTable table;

constexpr uint8_t GENERATION_STEP = 4;

__extension__ using Wide = unsigned __int128;

inline int age_of(uint8_t age_bound, uint8_t now) { return uint8_t(now - (age_bound & 0xFC)) >> 2; }

// Ages repeat after 64 generations. Each search sweeps a 32nd of the table, so that every entry is
// looked at once in 32 generations and loses its evaluation at 32: no evaluation kept is older
// than 63, and its age is exact.
constexpr int SWEEP_PARTS = 32;

void sweep_old_evals() {
    const uint8_t now = table.generation.load(std::memory_order_relaxed);
    const uint64_t part = uint64_t(now / GENERATION_STEP) % SWEEP_PARTS;
    const uint64_t end = table.bucket_count * (part + 1) / SWEEP_PARTS;
    const uint64_t no_eval = packed(0, MTT_NO_EVAL, 0, 0, 0);
    for (uint64_t b = table.bucket_count * part / SWEEP_PARTS; b < end; b++) {
        for (MttSlot& s : table.buckets[b].slots) {
            const uint64_t data = load(s.data);
            if (age_bound_of(data) == 0 || age_of(age_bound_of(data), now) < SWEEP_PARTS) continue;
            const uint64_t key = load(s.check) ^ data;
            const uint64_t fresh = (data & ~EVAL_BITS) | no_eval;
            store(s.data, fresh);
            store(s.check, key ^ fresh);
        }
    }
}

// The memory of a table of mb megabytes (nullptr for the fallback's size) into fresh; false
// when it cannot be had. Zeroed by the system, aligned to the buckets by hand when it is
// installed: its pages are touched only as entries are written.
bool take_memory(int mb, void*& fresh) {
    fresh = nullptr;
    if (mb <= FALLBACK_MB) return true;
    fresh = std::calloc(uint64_t(mb) * 1024 * 1024 + alignof(Bucket), 1);
    return fresh != nullptr;
}

void install(int mb, void* fresh) {
    std::free(table.storage);
    table.storage = fresh;
    if (fresh == nullptr) {
        table.buckets = fallback;
        memset(static_cast<void*>(fallback), 0, sizeof fallback);
    } else {
        const auto address = reinterpret_cast<uintptr_t>(fresh);
        const uintptr_t offset = (alignof(Bucket) - address % alignof(Bucket)) % alignof(Bucket);
        table.buckets = reinterpret_cast<Bucket*>(static_cast<char*>(fresh) + offset);
    }
    table.bucket_count = uint64_t(mb) * 1024 * 1024 / sizeof(Bucket);
    table.megabytes = mb;
    table.written.store(false, std::memory_order_relaxed);
    table.generation.store(0, std::memory_order_relaxed);
    table.eval_age.store(0, std::memory_order_relaxed);
}

constexpr int MAX_CLEAR_THREADS = 256;

// Zeroes share i of shares of the table.
void zero_share(int i, int shares) {
    const uint64_t from = table.bucket_count * uint64_t(i) / uint64_t(shares);
    const uint64_t to = table.bucket_count * uint64_t(i + 1) / uint64_t(shares);
    memset(static_cast<void*>(table.buckets + from), 0, (to - from) * sizeof(Bucket));
}

// Zeroes the table, in as many shares as threads (but none under a megabyte), one per thread.
void zero_buckets(int threads) {
    const uint64_t bytes = table.bucket_count * sizeof(Bucket);
    const uint64_t most = std::max<uint64_t>(bytes >> 20, 1);
    const int shares = int(std::min<uint64_t>(
        std::min<uint64_t>(uint64_t(std::max(threads, 1)), most), MAX_CLEAR_THREADS));
    std::thread helpers[MAX_CLEAR_THREADS - 1];
    for (int i = 1; i < shares; i++) helpers[i - 1] = std::thread(zero_share, i, shares);
    zero_share(0, shares);
    for (int i = 1; i < shares; i++) helpers[i - 1].join();
}

}  // namespace

bool mtt_resize(int mb) {
    mb = std::clamp(mb, MODERN_HASH_MIN_MB, MODERN_HASH_MAX_MB);
    void* fresh = nullptr;
    if (!take_memory(mb, fresh)) return false;
    if (table.searching) {
        std::free(table.pending_storage);
        table.pending_storage = fresh;
        table.pending_megabytes = mb;
        table.resize_pending = true;
    } else {
        install(mb, fresh);
    }
    return true;
}

int mtt_megabytes() { return table.resize_pending ? table.pending_megabytes : table.megabytes; }

void mtt_release() {
    table.searching = table.resize_pending = table.clear_pending = false;
    std::free(table.pending_storage);
    table.pending_storage = nullptr;
    std::free(table.storage);
    table.storage = nullptr;
    table.buckets = fallback;
    table.bucket_count = FALLBACK_BUCKETS;
    table.megabytes = 0;
    table.written.store(true, std::memory_order_relaxed);  // the fallback may hold entries
    mtt_clear();
}

void mtt_clear(int threads) {
    if (table.searching) {
        table.clear_threads =
            table.clear_pending ? std::max(table.clear_threads, threads) : threads;
        table.clear_pending = true;
        return;
    }
    // A large table comes back from the system zeroed, its pages untouched, sooner than it is
    // written over: a new game need not take seconds, nor all of the memory at once. Threads
    // zero side by side what one would in the same time.
    constexpr uint64_t REALLOCATED_BYTES = uint64_t(64) << 20;
    const bool dirty = table.written.load(std::memory_order_relaxed);
    if (dirty && table.storage != nullptr &&
        table.bucket_count * sizeof(Bucket) >= REALLOCATED_BYTES * uint64_t(std::max(threads, 1))) {
        const int mb = table.megabytes;
        void* fresh = nullptr;
        std::free(table.storage);
        table.storage = nullptr;
        table.buckets = fallback;
        table.bucket_count = FALLBACK_BUCKETS;
        table.megabytes = 0;
        if (take_memory(mb, fresh)) {
            install(mb, fresh);
            return;
        }
    }
    if (dirty) zero_buckets(threads);
    table.written.store(false, std::memory_order_relaxed);
    table.generation.store(0, std::memory_order_relaxed);
    table.eval_age.store(0, std::memory_order_relaxed);
}

void mtt_new_search(bool same_tables) {
    table.generation.store(
        uint8_t(table.generation.load(std::memory_order_relaxed) + GENERATION_STEP),
        std::memory_order_relaxed);
    const int age = table.eval_age.load(std::memory_order_relaxed);
    table.eval_age.store(same_tables ? std::min(age + 1, 63) : 0, std::memory_order_relaxed);
    if (table.written.load(std::memory_order_relaxed)) sweep_old_evals();
    table.searching = true;
}

void mtt_search_done() {
    table.searching = false;
    if (table.resize_pending) {
        table.resize_pending = false;
        install(table.pending_megabytes, table.pending_storage);
        table.pending_storage = nullptr;
    }
    if (table.clear_pending) {
        table.clear_pending = false;
        mtt_clear(table.clear_threads);
    }
}

int mtt_eval(const ModernEntry& e) {
    const int age = age_of(e.age_bound, table.generation.load(std::memory_order_relaxed));
    return e.eval == MTT_NO_EVAL || age > table.eval_age.load(std::memory_order_relaxed)
               ? MTT_NO_EVAL
               : e.eval;
}

inline uint64_t bucket_of(uint64_t key) { return uint64_t(Wide(key) * table.bucket_count >> 64); }

void mtt_prefetch(uint64_t key) { __builtin_prefetch(&table.buckets[bucket_of(key)]); }

MttSlot* mtt_probe(uint64_t key, bool& found, ModernEntry& entry) {
    MttSlot* s = table.buckets[bucket_of(key)].slots;
    uint64_t data[BUCKET_ENTRIES];
    for (int i = 0; i < BUCKET_ENTRIES; i++) {
        data[i] = load(s[i].data);
        if ((load(s[i].check) ^ data[i]) == key && age_bound_of(data[i]) != 0) {
            found = true;
            entry = {key,
                     int16_t(data[i]),
                     int16_t(data[i] >> 16),
                     move_of(data[i]),
                     int8_t(depth_of(data[i])),
                     age_bound_of(data[i])};
            return &s[i];
        }
    }
    found = false;
    // An empty entry, or else the shallowest, oldest one makes way.
    const uint8_t now = table.generation.load(std::memory_order_relaxed);
    int victim = 0, victim_worth = 0;
    for (int i = 0; i < BUCKET_ENTRIES; i++) {
        const uint8_t age_bound = age_bound_of(data[i]);
        if (age_bound == 0) return &s[i];
        const int worth = depth_of(data[i]) - 8 * age_of(age_bound, now);
        if (i == 0 || worth < victim_worth) {
            victim = i;
            victim_worth = worth;
        }
    }
    return &s[victim];
}

void mtt_store(MttSlot* slot, uint64_t key, int score, int eval, int move, int depth,
               uint8_t bound) {
    // Written once: stores of many threads then only read the flag's cache line.
    if (!table.written.load(std::memory_order_relaxed))
        table.written.store(true, std::memory_order_relaxed);
    const uint64_t old = load(slot->data);
    const bool same = (load(slot->check) ^ old) == key;
    const uint16_t old_move = move_of(old);
    const uint16_t kept_move = move != 0 || !same ? uint16_t(move) : old_move;
    const uint8_t now = table.generation.load(std::memory_order_relaxed);
    uint64_t data;
    if (!same || bound == BOUND_EXACT || depth + 3 >= depth_of(old) ||
        age_of(age_bound_of(old), now) != 0) {
        data = packed(score, eval, kept_move, std::clamp(depth, 0, 127), uint8_t(now | bound));
    } else if (kept_move != old_move) {
        data = (old & ~(uint64_t(0xFFFF) << 32)) | uint64_t(kept_move) << 32;
    } else {
        return;
    }
    store(slot->data, data);
    store(slot->check, key ^ data);
}

int mtt_hashfull() {
    const uint8_t now = table.generation.load(std::memory_order_relaxed);
    int used = 0;
    for (int i = 0; i < 250; i++) {
        for (MttSlot& s : table.buckets[i].slots) {
            const uint8_t age_bound = age_bound_of(load(s.data));
            if (age_bound != 0 && (age_bound & 0xFC) == now) used++;
        }
    }
    return used;
}
