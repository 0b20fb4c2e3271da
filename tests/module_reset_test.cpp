// Tarvok chess engine.
// Each module's own reset, held to the state the engine's full reset gives, so that the engine
// reset can be made of them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "movegen/history.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/invariants.h"
#include "position/make_move.h"
#include "search/search.h"
#include "search/tt.h"
#include "support/test_support.h"

namespace {

// Holds copies, not pointers, so a state taken earlier can still be compared after the globals
// change. The arrays are copied whole: a single leftover entry makes two states unequal.
struct ModuleState {
    PositionSnapshot position;
    uint32_t root_hash;
    int knightmate;
    int32_t random;
    std::vector<uint32_t> keys;
    std::vector<uint16_t> counters;
    std::vector<uint8_t> table;
    int64_t search_values[6];

    // Covers each member, so a field added above is compared at once and module_state() must fill
    // it, or the comparison reads an indeterminate value.
    bool operator==(const ModuleState&) const = default;
};

ModuleState module_state() {
    ModuleState s;
    s.position = take_snapshot(game_position);
    s.root_hash = game_position.hash_history[game_position.ply];
    s.knightmate = knightmate_mode;
    s.random = random_state;
    s.keys.assign(&zobrist_key[0][0],
                  &zobrist_key[0][0] + sizeof zobrist_key / sizeof zobrist_key[0][0]);
    s.counters.assign(history, history + HISTORY_SIZE);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(classic.tt_table);
    s.table.assign(bytes, bytes + sizeof classic.tt_table);
    // The copy below takes sizeof values, 48 bytes, so this array and search_values must grow
    // together.
    const int64_t values[6] = {classic.node_count,           classic.pv_top,
                               classic.hard_deadline,        classic.iteration_node_limit,
                               classic.iteration_first_node, search_aborted};
    std::memcpy(s.search_values, values, sizeof values);
    return s;
}

// Everything the resets cover, moved away from a fresh engine's state.
void disturb() {
    ASSERT_TRUE(setup("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -", true));
    for (int i = 0; i < 5; i++) next_random();
    init_tables(game_position);
    const Move m = find_move("a6e2");
    // A failed ASSERT leaves only this function; the calling test runs on with a half-disturbed
    // state.
    ASSERT_NE(m, 0);
    apply_move(game_position, m);
    history[mv("e2", "e4")] = 77;
    history_mark(mv("g1", "f3"));
    // Stored under the hash after a6e2, the same one TableAndCountersResetApart computes once this
    // returns.
    tt_store(position_hash(game_position), 3, 25, mv("e1", "g1"), -100, 100);
    classic.node_count = 1234;
    classic.pv_top = 3;
    classic.hard_deadline = 99;
    classic.iteration_node_limit = 5;
    classic.iteration_first_node = 6;
    search_aborted = 1;
}

TEST(ModuleResets, TogetherGiveTheStateOfAFreshEngine) {
    reset_engine();
    const ModuleState fresh = module_state();
    disturb();
    // Keeps the final comparison from passing trivially, though it proves only that something
    // differs, not every field.
    ASSERT_FALSE(module_state() == fresh);
    // history_reset() is not among these calls, so the 77 put in history must be cleared by one of
    // the four.
    random_reset();
    position_reset(game_position);
    tt_clear();
    search_reset();
    EXPECT_TRUE(module_state() == fresh);
    EXPECT_STREQ(position_invariant_violation(game_position, true), nullptr);
}

TEST(ModuleResets, TableAndCountersResetApart) {
    reset_engine();
    disturb();
    const uint32_t h = position_hash(game_position);
    tt_reset();
    EXPECT_EQ(history[mv("e2", "e4")], 77);
    EXPECT_EQ(classic.tt_table[tt_slot(h)].move, 0);
    // The slot was just emptied; without a new entry the last check could not show that
    // history_reset() spares the table.
    tt_store(h, 3, 25, mv("e1", "g1"), -100, 100);
    history_reset();
    EXPECT_EQ(history[mv("e2", "e4")], 0);
    EXPECT_EQ(history[mv("g1", "f3")], 0);
    EXPECT_EQ(classic.tt_table[tt_slot(h)].move, mv("e1", "g1"));
}

}  // namespace
