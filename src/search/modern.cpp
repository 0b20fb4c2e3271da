// Tarvok chess engine.
// The modern search's entry points: the one worker and what the workers share, a search begun
// over them, the ponder hit, the keys, and the statistics emptied.
#include "search/modern.h"

#include "eval/pst.h"
#include "nnue/net.h"
#include "search/modern/keys.h"
#include "search/modern/worker.h"
#include "search/options.h"

namespace {

modern::Shared shared;
// One search thread for now: its worker owns its stack, histories and accumulators.
modern::Worker main_worker(shared);

// A hash of the square tables the evaluation adds up, and of the variant.
uint64_t tables_signature() {
    uint64_t h = uint64_t(knightmate_mode) + 1;
    for (const auto& row : square_value) {
        for (const int32_t v : row) h = (h ^ uint32_t(v)) * 0x100000001B3ull;
    }
    return h;
}

}  // namespace

SearchResult modern_think(Position& root, const ModernLimits& limits) {
    const int64_t start = now_ms();
    shared.limits = limits;
    shared.start = shared.time_base = start;
    search_aborted = 0;
    shared.hard_at = limits.hard_ms > 0 && !limits.infinite ? start + limits.hard_ms : 0;
    prepare_pst(root);
    if (hash_megabytes != mtt_megabytes()) mtt_resize(hash_megabytes);
    const bool use_net = eval_choice == EVAL_NET;
    const Net* net = use_net ? &nnue_net(knightmate_mode) : nullptr;
    // The table's evaluations and the correction are of one evaluation; another starts afresh.
    if (const uint64_t evaluation = use_net ? net->hash | 1 : 0;
        evaluation != shared.table_evaluation) {
        mtt_clear();
        main_worker.histories.clear_correction();
        shared.table_evaluation = evaluation;
    }
    // The classic evaluations the table keeps were made with the square tables of their
    // searches; the net's do not depend on the root.
    const uint64_t tables = tables_signature();
    mtt_new_search(use_net || tables == shared.last_tables);
    shared.last_tables = tables;
    main_worker.think(root, net);
    shared.hard_at = 0;
    return main_worker.result;
}

SearchProgress modern_progress() { return main_worker.progress(); }

void modern_ponderhit(const Position& pos, const SearchLimits& limits) {
    SearchLimits timed = limits;
    timed.infinite = timed.open_ended = false;
    shared.ponder_hit(modern_limits(pos, timed));
}

uint64_t modern_key(Position& pos) { return modern::full_key(pos); }

uint64_t modern_key_after(Position& pos, Move m) {
    return modern::key_before_move(pos, m, modern::full_key(pos));
}

void modern_clear() {
    mtt_clear();
    shared.table_evaluation = 0;
    main_worker.clear();
}

void modern_reset() {
    mtt_release();
    modern_clear();
}
