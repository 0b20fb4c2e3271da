// Tarvok chess engine.
// The modern search's entry points: the workers, one a thread, and what they share; a search
// begun over them (Lazy SMP: every thread searches the root, the table carries what each finds,
// the main thread ends the search and the best thread's result is taken), the ponder hit, the
// keys, and the statistics emptied.
#include "search/modern.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "eval/pst.h"
#include "nnue/net.h"
#include "search/modern/keys.h"
#include "search/modern/worker.h"
#include "search/options.h"
#include "search/threads.h"

namespace {

// The search's threads: each worker owns its position, stack, histories and accumulators.
struct Workers {
    modern::Shared shared;
    std::vector<std::unique_ptr<modern::Worker>> all;  // all[0] is the main thread's
    std::vector<modern::Worker*> view;                 // the same, for the shared node count
    SearchThreads helpers;                             // runs all[1 ..]

    // count workers (at least the main one), the histories of those kept.
    void resize(int count) {
        if (!all.empty() && int(all.size()) == count) return;
        helpers.set_helpers(0);
        while (int(all.size()) > count) all.pop_back();
        while (int(all.size()) < count)
            all.push_back(std::make_unique<modern::Worker>(shared, int(all.size())));
        view.clear();
        for (const auto& w : all) view.push_back(w.get());
        shared.workers = view.data();
        shared.worker_count = count;
        helpers.set_helpers(count - 1);
    }
    modern::Worker& main() {
        if (all.empty()) resize(1);
        return *all[0];
    }
};
Workers workers;

// The result to play, of the first threads workers: the main thread's, or a helper's that got
// deeper without scoring worse, or as deep and scoring better. Several lines (MultiPV) are the
// main thread's.
modern::Worker& best_worker(int multipv, int threads) {
    modern::Worker* best = workers.all[0].get();
    if (multipv > 1) return *best;
    for (size_t i = 1; i < size_t(threads); i++) {
        const SearchResult& r = workers.all[i]->result;
        const SearchResult& b = best->result;
        if (r.best_move == 0 || r.depth == 0) continue;
        if ((r.depth > b.depth && r.score >= b.score) || (r.depth == b.depth && r.score > b.score))
            best = workers.all[i].get();
    }
    return *best;
}

// The Threads setting, within what this machine has.
int threads_set() {
    return std::clamp(search_options.search_threads, 1, hardware_search_threads());
}

// A hash of the square tables the evaluation adds up, and of the variant.
uint64_t tables_signature() {
    uint64_t h = uint64_t(knightmate_mode) + 1;
    for (const auto& row : square_value) {
        for (const int32_t v : row) h = (h ^ uint32_t(v)) * 0x100000001B3ull;
    }
    return h;
}

}  // namespace

uint64_t modern::Shared::total_nodes() const {
    uint64_t n = 0;
    for (int i = 0; i < worker_count; i++) n += workers[i]->node_count();
    return n;
}

SearchResult modern_think(Position& root, const ModernLimits& limits) {
    const int64_t start = now_ms();
    workers.resize(threads_set());
    workers.shared.limits = limits;
    workers.shared.start = workers.shared.time_base = start;
    search_aborted = 0;
    workers.shared.hard_at = limits.hard_ms > 0 && !limits.infinite ? start + limits.hard_ms : 0;
    prepare_pst(root);
    if (search_options.hash_megabytes != mtt_megabytes()) mtt_resize(search_options.hash_megabytes);
    const bool use_net = search_options.eval_choice == EVAL_NET;
    const Net* net = use_net ? &nnue_net(knightmate_mode) : nullptr;
    // The table's evaluations and the correction are of one evaluation; another starts afresh.
    if (const uint64_t evaluation = use_net ? net->hash | 1 : 0;
        evaluation != workers.shared.table_evaluation) {
        mtt_clear(threads_set());
        for (const auto& w : workers.all) w->histories.clear_correction();
        workers.shared.table_evaluation = evaluation;
    }
    // The classic evaluations the table keeps were made with the square tables of their
    // searches; the net's do not depend on the root.
    const uint64_t tables = tables_signature();
    mtt_new_search(use_net || tables == workers.shared.last_tables);
    workers.shared.last_tables = tables;

    // The workers that take part: all, or as many as the limits ask for (a level plays on one).
    const int threads = limits.threads > 0 ? std::min(limits.threads, int(workers.all.size()))
                                           : int(workers.all.size());
    workers.shared.worker_count = threads;
    workers.shared.stop.store(false, std::memory_order_relaxed);
    for (int i = 0; i < threads; i++) workers.all[size_t(i)]->prepare(root);
    auto helper = [net, threads](int i) {
        if (i < threads) workers.all[size_t(i)]->think(net);
    };
    if (threads > 1) workers.helpers.start(helper);
    modern::Worker& main = workers.main();
    main.think(net);
    workers.shared.stop.store(true, std::memory_order_relaxed);
    workers.helpers.wait();
    workers.shared.hard_at = 0;
    mtt_search_done();
    modern::Worker& best = best_worker(limits.multipv, threads);
    // The line of the move played is the last one shown.
    if (&best != &main) best.report(best.result.depth, 1);
    SearchResult result = best.result;
    result.nodes = workers.shared.total_nodes();
    return result;
}

SearchProgress modern_progress() { return workers.main().progress(); }

void modern_ponderhit(const Position& pos, const SearchLimits& limits) {
    SearchLimits timed = limits;
    timed.infinite = timed.open_ended = false;
    workers.shared.ponder_hit(modern_limits(pos, timed));
}

uint64_t modern_key(Position& pos) { return modern::full_key(pos); }

uint64_t modern_key_after(Position& pos, Move m) {
    return modern::key_before_move(pos, m, modern::full_key(pos));
}

const char* modern_check_workers(Position& root, uint64_t seed, int plies) {
    workers.resize(threads_set());
    const Net* net = search_options.eval_choice == EVAL_NET ? &nnue_net(knightmate_mode) : nullptr;
    const char* faults[MAX_SEARCH_THREADS] = {};
    for (const auto& w : workers.all) w->prepare(root);
    // Side by side, as a search runs them: each on its own position.
    auto helper = [&](int i) {
        faults[i] = workers.all[size_t(i)]->check_walk(net, seed + uint64_t(i), plies);
    };
    if (workers.all.size() > 1) workers.helpers.start(helper);
    faults[0] = workers.all[0]->check_walk(net, seed, plies);
    workers.helpers.wait();
    for (const char* f : faults) {
        if (f != nullptr) return f;
    }
    return nullptr;
}

void modern_clear() {
    mtt_clear(threads_set());
    workers.shared.table_evaluation = 0;
    for (const auto& w : workers.all) w->clear();
}

void modern_reset() {
    mtt_release();
    modern_clear();
}
