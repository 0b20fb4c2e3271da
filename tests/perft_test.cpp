// Tarvok chess engine.
// Move-tree counts of the reference table, both variants, to sizes the sanitizer build runs fast.
#include "movegen/perft.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "position/board.h"
#include "support/test_support.h"

namespace {

// Larger rows are left to `make perft`, which runs the whole table with the release build.
constexpr uint64_t NODE_LIMIT = 1000000;

struct PerftRow {
    std::string variant, fen;
    int depth;
    uint64_t nodes;
};

std::vector<PerftRow> read_table() {
    std::vector<PerftRow> rows;
    std::ifstream in(TARVOK_TEST_DATA "/perft.tsv");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        PerftRow row;
        std::string depth, nodes;
        if (std::getline(fields, row.variant, '\t') && std::getline(fields, row.fen, '\t') &&
            std::getline(fields, depth, '\t') && std::getline(fields, nodes, '\t')) {
            row.depth = std::stoi(depth);
            row.nodes = std::stoull(nodes);
            rows.push_back(row);
        }
    }
    return rows;
}

// Checks every row of the variant up to NODE_LIMIT; perft must also leave the position as it was.
void check_variant(const std::string& variant) {
    int checked = 0;
    for (const PerftRow& row : read_table()) {
        if (row.variant != variant || row.nodes > NODE_LIMIT) continue;
        ASSERT_TRUE(setup(row.fen.c_str(), variant == "knightmate")) << row.fen;
        const PositionSnapshot before = take_snapshot(game_position);
        const int ply_before = game_position.ply, top_before = game_position.move_top,
                  undo_before = game_position.undo_top;

        EXPECT_EQ(perft(game_position, row.depth), row.nodes)
            << variant << " depth " << row.depth << ": " << row.fen;

        EXPECT_EQ(take_snapshot(game_position), before) << row.fen;
        EXPECT_EQ(game_position.ply, ply_before);
        EXPECT_EQ(game_position.move_top, top_before);
        EXPECT_EQ(game_position.undo_top, undo_before);
        checked++;
    }
    // A missing or truncated table must not pass as an empty one.
    EXPECT_GE(checked, 40) << "rows of " << variant << " checked";
}

}  // namespace

TEST(Perft, NormalChessTable) { check_variant("normal"); }

TEST(Perft, KnightmateTable) { check_variant("knightmate"); }
