// Tarvok chess engine.
// Sanity checks of the whole position state, for the fuzzers and the long-running tests.
#include "position/invariants.h"

#include <cstring>

#include "position/hash.h"

namespace {

// What a cell may hold. A set-up puts the en-passant pawn on the fifth rank (white to move) or the
// fourth (black to move), and a double step leaves it on one of those two ranks as well.
const char* cell_violation(int cell, uint8_t value) {
    if (cell < 64) return value <= BLACK_PAWN ? nullptr : "a square holds no piece code";
    if (cell == CELL_CASTLING) {
        return value <= (WHITE_KINGSIDE | WHITE_QUEENSIDE | BLACK_KINGSIDE | BLACK_QUEENSIDE)
                   ? nullptr
                   : "castling rights beyond the four bits";
    }
    if (cell == CELL_EN_PASSANT) {
        if (value == 0) return nullptr;
        if (value < 64 && (square_rank(value) == 3 || square_rank(value) == 4)) return nullptr;
        return "en-passant square off the fourth and fifth ranks";
    }
    return nullptr;  // CELL_LAST_IRREVERSIBLE: any byte
}

// The derived state against a computation from the squares alone.
const char* derived_violation(Position& pos) {
    uint32_t key = 0;
    for (int p = 0; p <= BLACK_PAWN; p++) {
        Bitboard squares = 0;
        for (int s = 0; s < 64; s++) {
            if (pos.board[s] == p) squares |= Bitboard(1) << s;
        }
        if (pos.piece_bb[p] != squares) return "piece bitboard out of step with the board";
    }
    for (int side = 0; side < 3; side++) {
        Bitboard squares = 0;
        for (int s = 0; s < 64; s++) {
            const bool mine = side == 2   ? pos.board[s] == EMPTY
                              : side == 0 ? is_white_piece(pos.board[s])
                                          : is_black_piece(pos.board[s]);
            if (mine) squares |= Bitboard(1) << s;
        }
        if (pos.side_bb[side] != squares) return "side bitboard out of step with the board";
    }
    for (int s = 0; s < 64; s++) {
        if (pos.board[s] != EMPTY) key ^= zobrist_key[pos.board[s]][s];
    }
    if (pos.board_key != key) return "board key out of step with the board";
    int32_t sum = 0;
    uint8_t files[13][10] = {};
    for (int s = 0; s < 64; s++) {
        sum += square_value[pos.board[s]][s];
        files[pos.board[s]][square_file(s) + 1]++;
    }
    if (pos.square_value_sum != sum) return "square value sum out of step with the board";
    if (memcmp(files, pos.file_count, sizeof files) != 0)
        return "file counts out of step with the board";
    return nullptr;
}

}  // namespace

const char* position_invariant_violation(Position& pos, bool between_commands) {
    for (int c = 0; c < BOARD_CELLS; c++) {
        if (const char* fault = cell_violation(c, pos.board[c])) return fault;
    }
    if (const char* fault = derived_violation(pos)) return fault;
    if (pos.ply < 0 || pos.ply >= HASH_HISTORY_SIZE) return "ply outside the hash history";
    if (pos.undo_top < 0 || pos.undo_top > UNDO_LOG_SIZE) return "undo_top outside the undo log";
    if (pos.move_top < 0 || pos.move_top > MOVE_STACK_SIZE)
        return "move_top outside the move stack";
    if (between_commands) {
        // Set-ups keep only rights whose king and rook stand on their first squares, and a move
        // that leaves or takes such a square takes the right with it.
        const struct {
            uint8_t right;
            int king, rook;
        } rights[] = {{WHITE_KINGSIDE, SQ_E1, SQ_H1},
                      {WHITE_QUEENSIDE, SQ_E1, SQ_A1},
                      {BLACK_KINGSIDE, SQ_E8, SQ_H8},
                      {BLACK_QUEENSIDE, SQ_E8, SQ_A8}};
        for (const auto& r : rights) {
            const int king = r.king == SQ_E1 ? WHITE_KING : BLACK_KING;
            const int rook = r.king == SQ_E1 ? WHITE_ROOK : BLACK_ROOK;
            if ((pos.board[CELL_CASTLING] & r.right) &&
                (pos.board[r.king] != king || pos.board[r.rook] != rook))
                return "a castling right without its king or rook in place";
        }
        if (pos.move_top != 0) return "move stack not empty between commands";
        if (pos.ply > GAME_PLY_LIMIT) return "game longer than its ply limit";
    }

    // Take the whole log back on a copy of the board: every segment must end in its marker,
    // every record name a cell and restore a sane value.
    uint8_t copy[BOARD_CELLS];
    memcpy(copy, pos.board, sizeof copy);
    int top = pos.undo_top, segments = 0;
    while (top > 0) {
        while (int8_t(pos.undo_log[top - 1]) >= 0) {
            if (top < 3) return "undo record below the first segment marker";
            top -= 2;
            const int cell = pos.undo_log[top + 1];
            if (cell >= BOARD_CELLS) return "undo record names no board cell";
            copy[cell] = pos.undo_log[top];
            if (cell_violation(cell, copy[cell]) != nullptr)
                return "undo record restores an insane value";
        }
        if (pos.undo_log[top - 1] != UNDO_MARKER) return "undo segment without its marker";
        top--;
        segments++;
    }
    // Every ply since the last set-up (at ply 0 or 1) left exactly one segment.
    const int base = pos.ply - segments;
    if (base != 0 && base != 1) return "undo log does not match ply";
    return nullptr;
}

bool PositionSnapshot::operator==(const PositionSnapshot& other) const {
    return memcmp(board, other.board, sizeof board) == 0 && ply == other.ply &&
           undo_top == other.undo_top && move_top == other.move_top;
}

PositionSnapshot take_snapshot(Position& pos) {
    PositionSnapshot s;
    memcpy(s.board, pos.board, sizeof s.board);
    s.ply = pos.ply;
    s.undo_top = pos.undo_top;
    s.move_top = pos.move_top;
    return s;
}
