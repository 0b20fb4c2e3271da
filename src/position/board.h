// Tarvok chess engine.
// The position: board cells, side to move, the derived state, the stacks and the generator's
// scratch in one plain struct; the variant, the move encoding and the constant step tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "position/stacks.h"

using Square = int;  // 0..63 = file * 8 + rank: a1 = 0, a2 = 1, ..., b1 = 8, ..., h8 = 63
// Bits 0-5 to, 6-11 from, 12 MOVE_SPECIAL, 13-14 promotion index "QRBN"; 0 = none
using Move = int;

// clang-format off
enum Piece : uint8_t {
    EMPTY = 0,
    WHITE_KING = 1, WHITE_QUEEN, WHITE_ROOK, WHITE_BISHOP, WHITE_KNIGHT, WHITE_PAWN,
    BLACK_KING = 7, BLACK_QUEEN, BLACK_ROOK, BLACK_BISHOP, BLACK_KNIGHT, BLACK_PAWN,
};
// clang-format on

constexpr int BLACK_OFFSET = 6;  // black code = white code + 6

constexpr int CELL_CASTLING = 64;  // castling rights, the four bits below
// The square of the pawn that just double-stepped (flagged); 0 = none.
constexpr int CELL_EN_PASSANT = 65;
// The low 8 bits of the ply of the last capture or pawn move, or of the set-up.
constexpr int CELL_LAST_IRREVERSIBLE = 66;
constexpr int BOARD_CELLS = 67;

constexpr uint8_t WHITE_KINGSIDE = 1;
constexpr uint8_t WHITE_QUEENSIDE = 2;
constexpr uint8_t BLACK_KINGSIDE = 4;
constexpr uint8_t BLACK_QUEENSIDE = 8;

constexpr int MOVE_SPECIAL = 4096;  // castling, flagged double step, promotion, en-passant capture

// The squares castling touches, by name.
constexpr Square SQ_A1 = 0, SQ_B1 = 8, SQ_C1 = 16, SQ_D1 = 24;
constexpr Square SQ_E1 = 32, SQ_F1 = 40, SQ_G1 = 48, SQ_H1 = 56;
constexpr Square SQ_A8 = 7, SQ_B8 = 15, SQ_C8 = 23, SQ_D8 = 31;
constexpr Square SQ_E8 = 39, SQ_F8 = 47, SQ_G8 = 55, SQ_H8 = 63;

// plain_move: the unflagged move from -> to.
constexpr Move plain_move(Square from, Square to) { return from * 64 + to; }

// Castling is the king's two-square move, flagged.
constexpr Move CASTLE_WHITE_KINGSIDE = plain_move(SQ_E1, SQ_G1) | MOVE_SPECIAL;
constexpr Move CASTLE_WHITE_QUEENSIDE = plain_move(SQ_E1, SQ_C1) | MOVE_SPECIAL;
constexpr Move CASTLE_BLACK_KINGSIDE = plain_move(SQ_E8, SQ_G8) | MOVE_SPECIAL;
constexpr Move CASTLE_BLACK_QUEENSIDE = plain_move(SQ_E8, SQ_C8) | MOVE_SPECIAL;
static_assert(CASTLE_WHITE_KINGSIDE == 0x1830 && CASTLE_WHITE_QUEENSIDE == 0x1810);
static_assert(CASTLE_BLACK_KINGSIDE == 0x19F7 && CASTLE_BLACK_QUEENSIDE == 0x19D7);

constexpr const char* PIECE_LETTERS = "-KQRBNPkqrbnp";  // indexed by piece code
constexpr const char* PROMOTION_LETTERS = "QRBN";       // indexed by promotion index
constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

constexpr int move_to(Move m) { return m & 63; }
constexpr int move_from(Move m) { return (m >> 6) & 63; }
constexpr int move_promotion(Move m) { return m >> 13; }
constexpr bool move_is_special(Move m) { return (m & MOVE_SPECIAL) != 0; }
constexpr int square_file(Square s) { return s >> 3; }
constexpr int square_rank(Square s) { return s & 7; }
constexpr bool is_white_piece(int p) { return p >= WHITE_KING && p <= WHITE_PAWN; }
constexpr bool is_black_piece(int p) { return p >= BLACK_KING && p <= BLACK_PAWN; }

extern int knightmate_mode;  // 1 while Knightmate is played: kings jump, knight-code pieces step

// A constant table indexed by an int (a square or a piece code), as the C arrays beside it are.
template <typename T, std::size_t N>
struct IndexedTable {
    T cells[N];
    constexpr const T& operator[](int i) const { return cells[i]; }
    constexpr T& operator[](int i) { return cells[i]; }
};

namespace detail {
// Bit d set when the (file, rank) step of direction d from the square stays on the board.
constexpr IndexedTable<uint8_t, 64> make_step_mask(const int (&steps)[8][2]) {
    IndexedTable<uint8_t, 64> mask{};
    for (int s = 0; s < 64; s++) {
        for (int d = 0; d < 8; d++) {
            int f = s / 8 + steps[d][0], r = s % 8 + steps[d][1];
            if (f >= 0 && f < 8 && r >= 0 && r < 8) mask[s] |= uint8_t(1 << d);
        }
    }
    return mask;
}
// Directions in bit order: king steps +1, +9, +8, +7, -1, -9, -8, -7; knight jumps -6, +10, +17,
// +15, -10, +6, -15, -17, each as (file, rank) deltas.
constexpr int KING_STEPS[8][2] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                  {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
constexpr int KNIGHT_JUMPS[8][2] = {{-1, 2},  {1, 2},  {2, 1},  {2, -1},
                                    {-1, -2}, {1, -2}, {-2, 1}, {-2, -1}};
}  // namespace detail

inline constexpr IndexedTable<uint8_t, 64> king_step_mask =
    detail::make_step_mask(detail::KING_STEPS);
inline constexpr IndexedTable<uint8_t, 64> knight_jump_mask =
    detail::make_step_mask(detail::KNIGHT_JUMPS);

namespace detail {
// The square offset of each direction, stored at the direction bit itself (1, 2, 4, ... 128).
constexpr IndexedTable<int8_t, 129> make_step_offset(const int (&steps)[8][2]) {
    IndexedTable<int8_t, 129> offset{};
    for (int d = 0; d < 8; d++) offset[1 << d] = int8_t(steps[d][0] * 8 + steps[d][1]);
    return offset;
}
constexpr IndexedTable<uint8_t, 64> make_castling_mask() {
    IndexedTable<uint8_t, 64> mask{};
    mask[SQ_A1] = WHITE_QUEENSIDE;
    mask[SQ_E1] = WHITE_KINGSIDE | WHITE_QUEENSIDE;
    mask[SQ_H1] = WHITE_KINGSIDE;
    mask[SQ_A8] = BLACK_QUEENSIDE;
    mask[SQ_E8] = BLACK_KINGSIDE | BLACK_QUEENSIDE;
    mask[SQ_H8] = BLACK_KINGSIDE;
    return mask;
}
}  // namespace detail

// Direction offsets, indexed by the direction bit itself (1, 2, 4, ... 128).
inline constexpr IndexedTable<int8_t, 129> king_step_offset =
    detail::make_step_offset(detail::KING_STEPS);
inline constexpr IndexedTable<int8_t, 129> knight_jump_offset =
    detail::make_step_offset(detail::KNIGHT_JUMPS);
// The castling rights lost when a move starts or ends on the square.
inline constexpr IndexedTable<uint8_t, 64> castling_mask = detail::make_castling_mask();

// Bit s of a bitboard stands for square s.
using Bitboard = uint64_t;
// A value per piece code and square whose sum over the board is kept as the squares change: the
// evaluation's piece-square table (prepare_pst writes it), fixed while a search runs. Row EMPTY
// stays 0.
extern int32_t square_value[13][64];

// The Knightmate roles. The king's code is always the royal piece and the knight's code the other
// minor piece; in Knightmate the royal piece jumps like a knight and the knight's code steps like
// a king without being royal. Of a side's kings and knights, king_steppers gives the pieces that
// step like a king and knight_jumpers those that jump like a knight.
inline Bitboard king_steppers(Bitboard kings, Bitboard knights) {
    return knightmate_mode ? knights : kings;
}
inline Bitboard knight_jumpers(Bitboard kings, Bitboard knights) {
    return knightmate_mode ? kings : knights;
}

// Colour index by piece code: 0 white, 1 black, 2 for EMPTY.
inline constexpr uint8_t piece_side[13] = {2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};

constexpr int COUNT_PLANES = 5;  // no square has more than 16 attackers of one colour

// Per-colour attacker counts, king squares and pawn files: the move generator's scratch, rebuilt
// from the squares on demand (movegen/attack_map.h), kept with the position it describes.
struct AttackMap {
    // The number of this colour's pieces attacking each square (defenders included).
    uint8_t attacks[64];
    int32_t king_square;     // square of this colour's king (highest one if several); 0 when none
    uint8_t pawn_files[10];  // cell f + 1: this colour's pawns on file f; cells 0 and 9 stay 0
    Bitboard attacked;       // the squares whose count is above 0
    Bitboard count_bits[COUNT_PLANES];  // bit i of every square's count, bit-sliced
};

// A position with its per-game stacks and the generator's scratch: plain fixed-size data, so that
// a search thread can own a copy. The game owns one; everything that reads or changes a position
// is handed the one it works on.
struct Position {
    uint8_t board[BOARD_CELLS];  // cells 0-63 piece codes by square, then the three cells above
    int ply;                     // half-moves since set-up plus 0/1; its parity is the side to move

    // Derived state, kept for speed and never a second source of truth: apply_move,
    // retract_move, board_from_fen and init_tables keep it in step with the squares of board,
    // and refresh_derived_state rebuilds it from them.
    Bitboard piece_bb[13];  // squares holding each piece code; piece_bb[EMPTY] = empty squares
    Bitboard side_bb[3];    // squares of white's (0) and black's (1) pieces; [2] = empty squares
    uint32_t board_key;     // XOR of zobrist_key of every occupied square (no side-to-move bit)
    // Pieces of each code on file f in cell f + 1; cells 0 and 9 stay 0.
    uint8_t file_count[13][10];
    int32_t square_value_sum;  // sum of square_value[board[s]][s] over the 64 squares

    // The stacks (position/stacks.h).
    uint32_t hash_history[HASH_HISTORY_SIZE];  // position hash by ply: game path, search path
    uint8_t undo_log[UNDO_LOG_SIZE];        // per move: UNDO_MARKER, then (old value, cell) records
    int undo_top;                           // next free byte of undo_log
    MoveEntry move_stack[MOVE_STACK_SIZE];  // shared by every generator call, levels stacked
    int move_top;                           // next free entry of move_stack

    // The generator's scratch.
    AttackMap attack_maps[2];  // index 0 white, 1 black
    uint8_t stm_side;          // the side to move when the maps were last built
    uint16_t min_key;          // minimum key of the gen_moves call in progress

    // side_to_move: 0 white, 1 black.
    int side_to_move() const { return ply & 1; }
    AttackMap* stm_map() { return &attack_maps[stm_side]; }
    AttackMap* opp_map() { return &attack_maps[stm_side ^ 1]; }
};

// refresh_derived_state: recomputes piece_bb, side_bb, board_key, file_count and square_value_sum
// from the 64 squares of board (and the current zobrist_key and square_value).
void refresh_derived_state(Position& pos);
