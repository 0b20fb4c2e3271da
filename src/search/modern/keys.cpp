// Tarvok chess engine.
// The modern search's position keys.
#include "search/modern/keys.h"

#include "position/stacks.h"

namespace modern {

namespace {

// Drawn at compile time from a fixed seed: plain read-only data.
constexpr KeyTables drawn_keys() {
    KeyTables t{};
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // SplitMix64: the state steps by a constant and two multiply-and-shift rounds mix it, so each
    // build draws the same keys.
    auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (auto& row : t.piece)
        for (uint64_t& k : row) k = next();
    // Empty squares then add nothing, so full_key and segment_delta need no test for them.
    for (uint64_t& k : t.piece[EMPTY]) k = 0;
    for (uint64_t& k : t.castling) k = next();
    for (uint64_t& k : t.en_passant) k = next();
    t.en_passant[0] = 0;
    t.white_to_move = next();
    return t;
}

}  // namespace

constinit const KeyTables keys = drawn_keys();

uint64_t full_key(Position& pos) {
    // Even plies have white to move.
    uint64_t k = (pos.ply & 1) ? 0 : keys.white_to_move;
    for (int s = 0; s < 64; s++) k ^= keys.piece[pos.board[s]][s];
    k ^= keys.castling[pos.board[CELL_CASTLING] & 15] ^
         keys.en_passant[pos.board[CELL_EN_PASSANT] & 63];
    return k;
}

uint64_t segment_delta(Position& pos, int marker) {
    // Each move flips the side, whatever cells it logged.
    uint64_t d = keys.white_to_move;
    int seen[16], count = 0;
    // Entries above the marker are pairs, old value then cell, oldest first.
    for (int i = marker + 1; i + 1 < pos.undo_top; i += 2) {
        const int old = pos.undo_log[i], cell = pos.undo_log[i + 1];
        bool repeated = false;
        for (int j = 0; j < count; j++) repeated |= seen[j] == cell;
        // A later entry holds only an intermediate value: a cell logged with 5, then 0, and now 7
        // must give key 5 ^ key 7 once.
        if (repeated) continue;
        if (count < 16) seen[count++] = cell;
        if (cell < 64) {
            // A quiet move's origin yields just the piece's old key, its target just the new one.
            d ^= keys.piece[old][cell] ^ keys.piece[pos.board[cell]][cell];
        } else if (cell == CELL_CASTLING) {
            d ^= keys.castling[old & 15] ^ keys.castling[pos.board[cell] & 15];
        } else if (cell == CELL_EN_PASSANT) {
            d ^= keys.en_passant[old & 63] ^ keys.en_passant[pos.board[cell] & 63];
        }
    }
    return d;
}

}  // namespace modern
