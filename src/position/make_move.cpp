// Tarvok chess engine.
// Playing and taking back moves through the undo log.
#include "position/make_move.h"

#include "position/hash.h"

namespace {

// Puts piece p on square s, keeping the derived state in step.
inline void set_square(Position& pos, int s, int p) {
    const int old = pos.board[s];
    const Bitboard b = Bitboard(1) << s;
    pos.piece_bb[old] ^= b;
    pos.piece_bb[p] ^= b;
    pos.side_bb[piece_side[old]] ^= b;
    pos.side_bb[piece_side[p]] ^= b;
    pos.board_key ^= zobrist_key[old][s] ^ zobrist_key[p][s];
    pos.file_count[old][square_file(s) + 1]--;
    pos.file_count[p][square_file(s) + 1]++;
    pos.square_value_sum += square_value[p][s] - square_value[old][s];
    pos.board[s] = uint8_t(p);
}

// Saves a cell's old value so that retract_move can restore it.
inline void log_cell(Position& pos, int cell) {
    pos.undo_log[pos.undo_top] = pos.board[cell];
    pos.undo_log[pos.undo_top + 1] = uint8_t(cell);
    pos.undo_top += 2;
}

}  // namespace

void apply_move(Position& pos, Move m) {
    const int to = move_to(m), from = move_from(m);

    // The segment's marker.
    pos.undo_log[pos.undo_top++] = UNDO_MARKER;

    // Any en-passant chance ends with this move.
    if (pos.board[CELL_EN_PASSANT] != 0) {
        log_cell(pos, CELL_EN_PASSANT);
        pos.board[CELL_EN_PASSANT] = 0;
    }

    const uint8_t mover = pos.board[from];  // for a promotion, the pawn being replaced

    // What the flag means depends on the rank the move starts from.
    if (move_is_special(m)) {
        switch (square_rank(from)) {
            case 0:  // white castling
            case 7:  // black castling
                // The rook moves first, as a nested move: retract_move drops the segment begun
                // above (and the ply), the rook's apply_move begins it again, and the king's
                // records below join that segment, so one retract_move undoes the whole castling.
                retract_move(pos);
                if (square_rank(from) == 0) {
                    apply_move(pos,
                               to == SQ_G1 ? plain_move(SQ_H1, SQ_F1) : plain_move(SQ_A1, SQ_D1));
                } else {
                    apply_move(pos,
                               to == SQ_G8 ? plain_move(SQ_H8, SQ_F8) : plain_move(SQ_A8, SQ_D8));
                }
                break;
            case 1:
                if (mover == WHITE_PAWN) {  // double step; the cell was cleared above
                    log_cell(pos, CELL_EN_PASSANT);
                    pos.board[CELL_EN_PASSANT] = uint8_t(to);
                } else {  // black promotion: the pawn turns into its piece before it moves
                    log_cell(pos, from);
                    set_square(pos, from, BLACK_QUEEN + move_promotion(m));
                }
                break;
            case 6:
                if (mover == BLACK_PAWN) {
                    log_cell(pos, CELL_EN_PASSANT);
                    pos.board[CELL_EN_PASSANT] = uint8_t(to);
                } else {  // white promotion
                    log_cell(pos, from);
                    set_square(pos, from, WHITE_QUEEN + move_promotion(m));
                }
                break;
            case 3:
            case 4: {  // en passant: the captured pawn stands beside the from-square
                int captured = (to & ~7) | (from & 7);
                log_cell(pos, captured);
                set_square(pos, captured, EMPTY);
                break;
            }
            default:
                break;
        }
    }

    // The other side is to move.
    pos.ply++;

    // Captures and pawn moves bound the repetition scan.
    if (pos.board[to] != EMPTY || mover == WHITE_PAWN || mover == BLACK_PAWN) {
        log_cell(pos, CELL_LAST_IRREVERSIBLE);
        pos.board[CELL_LAST_IRREVERSIBLE] = uint8_t(pos.ply);
    }

    // The move itself.
    log_cell(pos, to);
    log_cell(pos, from);
    set_square(pos, to, pos.board[from]);
    set_square(pos, from, EMPTY);

    // Rights lost by touching a king or rook square.
    uint8_t lost = castling_mask[to] | castling_mask[from];
    if (lost & pos.board[CELL_CASTLING]) {
        log_cell(pos, CELL_CASTLING);
        pos.board[CELL_CASTLING] &= uint8_t(~lost);
    }
}

void apply_null_move(Position& pos) {
    pos.undo_log[pos.undo_top++] = UNDO_MARKER;
    if (pos.board[CELL_EN_PASSANT] != 0) {
        log_cell(pos, CELL_EN_PASSANT);
        pos.board[CELL_EN_PASSANT] = 0;
    }
    pos.ply++;
    log_cell(pos, CELL_LAST_IRREVERSIBLE);
    pos.board[CELL_LAST_IRREVERSIBLE] = uint8_t(pos.ply);
}

void retract_move(Position& pos) {
    if (pos.undo_top == 0) return;
    while (int8_t(pos.undo_log[pos.undo_top - 1]) >= 0) {
        pos.undo_top -= 2;
        const int cell = pos.undo_log[pos.undo_top + 1];
        if (cell < 64)
            set_square(pos, cell, pos.undo_log[pos.undo_top]);
        else
            pos.board[cell] = pos.undo_log[pos.undo_top];
    }
    pos.ply--;
    pos.undo_top--;
}
