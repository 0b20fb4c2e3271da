// Tarvok chess engine.
// The pseudo-legal move generator with ordering keys, on the shared move stack; the legality test.
#include "movegen/movegen.h"

#include <algorithm>

#include "movegen/attack_map.h"
#include "movegen/bitboards.h"
#include "movegen/history.h"
#include "position/make_move.h"

namespace {

// Appends an entry; a full stack drops it rather than write past the end.
inline void append(Position& pos, int move, uint16_t key) {
    if (pos.move_top >= MOVE_STACK_SIZE) return;
    pos.move_stack[pos.move_top].move = int16_t(move);
    pos.move_stack[pos.move_top].key = key;
    pos.move_top++;
}

// The four promotions of one pawn move, queen first, all keyed as a quiet move.
inline void push_promotions(Position& pos, int from, int to) {
    int base = from * 64 + to;
    uint16_t key = QUIET_KEY | history[base];
    for (int index = 0; index < 4; index++) append(pos, base + MOVE_SPECIAL + index * 8192, key);
}

inline bool is_own(int p, int side) { return side ? is_black_piece(p) : is_white_piece(p); }

void gen_steps(Position& pos, int s, uint8_t mask, const IndexedTable<int8_t, 129>& offset,
               int side) {
    while (mask) {
        int d = mask & -mask;
        mask &= uint8_t(mask - 1);
        int t = s + offset[d];
        if (!is_own(pos.board[t], side)) push_move(pos, s, t);
    }
}

void gen_slides(Position& pos, int s, uint8_t mask, int side) {
    while (mask) {
        int d = mask & -mask;
        mask &= uint8_t(mask - 1);
        int t = s;
        for (;;) {
            t += king_step_offset[d];
            if (is_own(pos.board[t], side)) break;
            if (pos.board[t] != EMPTY) {
                push_move(pos, s, t);
                break;
            }
            push_move(pos, s, t);
            if (!(king_step_mask[t] & d)) break;
        }
    }
}

// A pawn capture or single step: a promotion when it reaches the first or last rank.
inline void pawn_move(Position& pos, int from, int to) {
    int r = square_rank(to);
    if (r == 0 || r == 7)
        push_promotions(pos, from, to);
    else
        push_move(pos, from, to);
}

void gen_pawn(Position& pos, int s, int side) {
    int file = square_file(s), rank = square_rank(s);
    if (side == 0) {
        if (rank == 7) return;  // a pawn on its last rank has nowhere to go
        if (file < 7 && is_black_piece(pos.board[s + 9])) pawn_move(pos, s, s + 9);
        if (file > 0 && is_black_piece(pos.board[s - 7])) pawn_move(pos, s, s - 7);
        if (pos.board[s + 1] != EMPTY) return;
        pawn_move(pos, s, s + 1);
        if (rank == 1 && pos.board[s + 2] == EMPTY && push_move(pos, s, s + 2) &&
            (pos.attack_maps[1].attacked & square_bb(s + 1))) {
            pos.move_stack[pos.move_top - 1].move |= MOVE_SPECIAL;
        }
    } else {
        if (rank == 0) return;
        if (file < 7 && is_white_piece(pos.board[s + 7])) pawn_move(pos, s, s + 7);
        if (file > 0 && is_white_piece(pos.board[s - 9])) pawn_move(pos, s, s - 9);
        if (pos.board[s - 1] != EMPTY) return;
        pawn_move(pos, s, s - 1);
        if (rank == 6 && pos.board[s - 2] == EMPTY && push_move(pos, s, s - 2) &&
            (pos.attack_maps[0].attacked & square_bb(s - 1))) {
            pos.move_stack[pos.move_top - 1].move |= MOVE_SPECIAL;
        }
    }
}

// The castling moves by side, kingside first: the right each needs, the squares between king
// and rook that must be empty, and the square the king crosses, which no enemy may attack.
struct CastleRule {
    Move move;
    uint8_t right;
    Bitboard empty;
    int crossed;
};
constexpr CastleRule CASTLE_RULES[2][2] = {
    {{CASTLE_WHITE_KINGSIDE, WHITE_KINGSIDE, square_bb(SQ_F1) | square_bb(SQ_G1), SQ_F1},
     {CASTLE_WHITE_QUEENSIDE, WHITE_QUEENSIDE,
      square_bb(SQ_D1) | square_bb(SQ_C1) | square_bb(SQ_B1), SQ_D1}},
    {{CASTLE_BLACK_KINGSIDE, BLACK_KINGSIDE, square_bb(SQ_F8) | square_bb(SQ_G8), SQ_F8},
     {CASTLE_BLACK_QUEENSIDE, BLACK_QUEENSIDE,
      square_bb(SQ_D8) | square_bb(SQ_C8) | square_bb(SQ_B8), SQ_D8}},
};

// The rule's castling is listed, the side not being in check: trusting the rights.
inline bool castle_open(Position& pos, const CastleRule& rule) {
    return (pos.board[CELL_CASTLING] & rule.right) &&
           (pos.piece_bb[EMPTY] & rule.empty) == rule.empty &&
           !(pos.opp_map()->attacked & square_bb(rule.crossed));
}

// Castling, trusting the rights, never out of check; listed whatever min_key is.
void gen_castling(Position& pos, int side, bool keyed = true) {
    if (pos.board[CELL_CASTLING] == 0 || in_check(pos)) return;
    for (const CastleRule& rule : CASTLE_RULES[side]) {
        if (castle_open(pos, rule)) {
            append(pos, rule.move,
                   keyed ? uint16_t(QUIET_KEY | history[rule.move & 0xFFF]) : uint16_t(0));
        }
    }
}

// The squares of the pawns that may take en passant, beside the pawn that has just
// double-stepped, and the square behind it they move to. Only onto an empty square behind an
// opponent's pawn, so that an odd set-up cannot make a pawn take its own piece.
inline Bitboard en_passant_sources(Position& pos, int side, int& behind) {
    const int e = pos.board[CELL_EN_PASSANT];
    if (e == 0) return 0;
    const int f = square_file(e), rank = square_rank(e);
    const int own_pawn = side ? BLACK_PAWN : WHITE_PAWN;
    behind = side ? e - 1 : e + 1;
    if (pos.board[e] != (side ? WHITE_PAWN : BLACK_PAWN) || rank == 0 || rank == 7 ||
        pos.board[behind] != EMPTY) {
        return 0;
    }
    Bitboard sources = 0;
    if (f > 0 && pos.board[e - 8] == own_pawn) sources |= square_bb(e - 8);
    if (f < 7 && pos.board[e + 8] == own_pawn) sources |= square_bb(e + 8);
    return sources;
}

// The key rule of push_move for a capture of the piece on to by the piece on from.
inline void push_capture(Position& pos, int from, int to, Bitboard enemy_attacks) {
    uint16_t key = uint16_t(CAPTURE_KEY_BASE + piece_value[pos.board[to]]);
    if (enemy_attacks & square_bb(to)) key = uint16_t(key - piece_value[pos.board[from]]);
    if (key >= pos.min_key) append(pos, from * 64 + to, key | history[from * 64 + to]);
}

inline void push_captures(Position& pos, int from, Bitboard targets, Bitboard enemy_attacks) {
    while (targets) push_capture(pos, from, pop_lsb(targets), enemy_attacks);
}

// Pawn captures onto the squares of targets, each coming from to - shift; those reaching the
// last rank are promotions.
inline void push_pawn_captures(Position& pos, Bitboard targets, int shift, Bitboard enemy_attacks) {
    while (targets) {
        const int to = pop_lsb(targets);
        const int r = square_rank(to);
        if (r == 0 || r == 7)
            push_promotions(pos, to - shift, to);
        else
            push_capture(pos, to - shift, to, enemy_attacks);
    }
}

}  // namespace

int push_move(Position& pos, int from, int to) {
    uint16_t key = pos.board[to] != EMPTY ? uint16_t(CAPTURE_KEY_BASE + piece_value[pos.board[to]])
                                          : QUIET_KEY;
    if (pos.opp_map()->attacked & square_bb(to)) key = uint16_t(key - piece_value[pos.board[from]]);
    if (key < pos.min_key) return 0;
    if (pos.move_top >= MOVE_STACK_SIZE) return 0;
    append(pos, from * 64 + to, key | history[from * 64 + to]);
    return 1;
}

void gen_moves(Position& pos, int key_threshold) {
    pos.min_key = uint16_t(key_threshold);
    const int side = pos.side_to_move();

    // Every own piece, squares in ascending order.
    for (int s = 0; s < 64; s++) {
        int p = pos.board[s];
        if (!is_own(p, side)) continue;
        // clang-format off
        switch (side ? p - BLACK_OFFSET : p) {
            case WHITE_KING:
                if (knightmate_mode) gen_steps(pos, s, knight_jump_mask[s], knight_jump_offset, side);
                else gen_steps(pos, s, king_step_mask[s], king_step_offset, side);
                break;
            case WHITE_KNIGHT:
                if (knightmate_mode) gen_steps(pos, s, king_step_mask[s], king_step_offset, side);
                else gen_steps(pos, s, knight_jump_mask[s], knight_jump_offset, side);
                break;
            case WHITE_QUEEN: gen_slides(pos, s, king_step_mask[s], side); break;
            case WHITE_ROOK: gen_slides(pos, s, king_step_mask[s] & 0x55, side); break;
            case WHITE_BISHOP: gen_slides(pos, s, king_step_mask[s] & 0xAA, side); break;
            case WHITE_PAWN: gen_pawn(pos, s, side); break;
                // clang-format on
        }
    }

    // Castling, trusting the rights, never out of check.
    gen_castling(pos, side);

    int behind = 0;
    for (Bitboard b = en_passant_sources(pos, side, behind); b;) {
        if (push_move(pos, pop_lsb(b), behind))
            pos.move_stack[pos.move_top - 1].move |= MOVE_SPECIAL;
    }
}

void gen_captures(Position& pos) {
    pos.min_key = CAPTURE_KEY_BASE;
    const int side = pos.side_to_move();
    const int base = side ? BLACK_OFFSET : 0;
    const Bitboard occ = ~pos.piece_bb[EMPTY], enemy = pos.side_bb[side ^ 1];
    const Bitboard enemy_attacks = pos.opp_map()->attacked;

    const Bitboard kings = pos.piece_bb[WHITE_KING + base],
                   knights = pos.piece_bb[WHITE_KNIGHT + base];
    for (Bitboard b = king_steppers(kings, knights); b;) {
        const int s = pop_lsb(b);
        push_captures(pos, s, king_step_bb[s] & enemy, enemy_attacks);
    }
    for (Bitboard b = knight_jumpers(kings, knights); b;) {
        const int s = pop_lsb(b);
        push_captures(pos, s, knight_jump_bb[s] & enemy, enemy_attacks);
    }
    for (Bitboard b = pos.piece_bb[WHITE_QUEEN + base]; b;) {
        const int s = pop_lsb(b);
        push_captures(pos, s, (rook_attacks(s, occ) | bishop_attacks(s, occ)) & enemy,
                      enemy_attacks);
    }
    for (Bitboard b = pos.piece_bb[WHITE_ROOK + base]; b;) {
        const int s = pop_lsb(b);
        push_captures(pos, s, rook_attacks(s, occ) & enemy, enemy_attacks);
    }
    for (Bitboard b = pos.piece_bb[WHITE_BISHOP + base]; b;) {
        const int s = pop_lsb(b);
        push_captures(pos, s, bishop_attacks(s, occ) & enemy, enemy_attacks);
    }

    // Pawns: captures, and the steps that promote; a pawn on its own last rank has no move.
    const Bitboard pawns = pos.piece_bb[WHITE_PAWN + base];
    if (side == 0) {
        push_pawn_captures(pos, white_pawn_attacks_up_h(pawns) & enemy, 9, enemy_attacks);
        push_pawn_captures(pos, white_pawn_attacks_up_a(pawns) & enemy, -7, enemy_attacks);
        for (Bitboard b = ((pawns & (RANK_8 >> 1)) << 1) & pos.piece_bb[EMPTY]; b;) {
            const int to = pop_lsb(b);
            push_promotions(pos, to - 1, to);
        }
    } else {
        push_pawn_captures(pos, black_pawn_attacks_down_h(pawns) & enemy, 7, enemy_attacks);
        push_pawn_captures(pos, black_pawn_attacks_down_a(pawns) & enemy, -9, enemy_attacks);
        for (Bitboard b = ((pawns & (RANK_1 << 1)) >> 1) & pos.piece_bb[EMPTY]; b;) {
            const int to = pop_lsb(b);
            push_promotions(pos, to + 1, to);
        }
    }

    gen_castling(pos, side);
}

namespace {

// The entries of gen_noisy and gen_quiets carry no key.
inline void append_moves(Position& pos, int from, Bitboard targets) {
    while (targets) append(pos, from * 64 + pop_lsb(targets), 0);
}

inline void append_promotions(Position& pos, int from, int to) {
    const int m = from * 64 + to + MOVE_SPECIAL;
    for (int index = 0; index < 4; index++) append(pos, m + index * 8192, 0);
}

// The moves of the side's pieces other than pawns onto the squares of targets.
void append_piece_moves(Position& pos, int side, Bitboard targets) {
    const int base = side ? BLACK_OFFSET : 0;
    const Bitboard occ = ~pos.piece_bb[EMPTY];
    const Bitboard kings = pos.piece_bb[WHITE_KING + base],
                   knights = pos.piece_bb[WHITE_KNIGHT + base];
    for (Bitboard b = king_steppers(kings, knights); b;) {
        const int s = pop_lsb(b);
        append_moves(pos, s, king_step_bb[s] & targets);
    }
    for (Bitboard b = knight_jumpers(kings, knights); b;) {
        const int s = pop_lsb(b);
        append_moves(pos, s, knight_jump_bb[s] & targets);
    }
    for (Bitboard b = pos.piece_bb[WHITE_QUEEN + base]; b;) {
        const int s = pop_lsb(b);
        append_moves(pos, s, (rook_attacks(s, occ) | bishop_attacks(s, occ)) & targets);
    }
    for (Bitboard b = pos.piece_bb[WHITE_ROOK + base]; b;) {
        const int s = pop_lsb(b);
        append_moves(pos, s, rook_attacks(s, occ) & targets);
    }
    for (Bitboard b = pos.piece_bb[WHITE_BISHOP + base]; b;) {
        const int s = pop_lsb(b);
        append_moves(pos, s, bishop_attacks(s, occ) & targets);
    }
}

// Pawn captures onto the squares of targets, each from to - shift; promotions on the last rank.
void append_pawn_captures(Position& pos, Bitboard targets, int shift) {
    while (targets) {
        const int to = pop_lsb(targets);
        if (square_rank(to) == 0 || square_rank(to) == 7)
            append_promotions(pos, to - shift, to);
        else
            append(pos, (to - shift) * 64 + to, 0);
    }
}

// The pawns' single steps onto the squares of steps, each from to - shift: the promotions among
// them (on the first or last rank) or the others.
void append_pawn_steps(Position& pos, Bitboard steps, int shift, bool promotions) {
    const Bitboard last = RANK_1 | RANK_8;
    for (Bitboard b = steps & (promotions ? last : ~last); b;) {
        const int to = pop_lsb(b);
        if (promotions)
            append_promotions(pos, to - shift, to);
        else
            append(pos, (to - shift) * 64 + to, 0);
    }
}

// The squares the side's pawns step to, one square ahead and empty; a pawn on its own last rank
// has no move.
inline Bitboard pawn_steps(Position& pos, int side) {
    const Bitboard pawns = pos.piece_bb[side ? BLACK_PAWN : WHITE_PAWN];
    return (side ? (pawns & ~RANK_1) >> 1 : (pawns & ~RANK_8) << 1) & pos.piece_bb[EMPTY];
}

}  // namespace

void gen_noisy(Position& pos) {
    const int side = pos.side_to_move();
    append_piece_moves(pos, side, pos.side_bb[side ^ 1]);
    const Bitboard pawns = pos.piece_bb[side ? BLACK_PAWN : WHITE_PAWN];
    const Bitboard enemy = pos.side_bb[side ^ 1];
    if (side == 0) {
        append_pawn_captures(pos, white_pawn_attacks_up_h(pawns) & enemy, 9);
        append_pawn_captures(pos, white_pawn_attacks_up_a(pawns) & enemy, -7);
    } else {
        append_pawn_captures(pos, black_pawn_attacks_down_h(pawns) & enemy, 7);
        append_pawn_captures(pos, black_pawn_attacks_down_a(pawns) & enemy, -9);
    }
    append_pawn_steps(pos, pawn_steps(pos, side), side ? -1 : 1, true);
    int behind = 0;
    for (Bitboard b = en_passant_sources(pos, side, behind); b;)
        append(pos, pop_lsb(b) * 64 + behind + MOVE_SPECIAL, 0);
}

void gen_quiets(Position& pos) {
    const int side = pos.side_to_move();
    append_piece_moves(pos, side, pos.piece_bb[EMPTY]);
    const Bitboard steps = pawn_steps(pos, side);
    const int shift = side ? -1 : 1;
    append_pawn_steps(pos, steps, shift, false);
    // A double step is flagged when the square it passes is attacked: only then may it be taken
    // en passant.
    const Bitboard passed = steps & (side ? RANK_8 >> 2 : RANK_1 << 2);
    const Bitboard doubles = (side ? passed >> 1 : passed << 1) & pos.piece_bb[EMPTY];
    const Bitboard attacked = pos.attack_maps[side ^ 1].attacked;
    for (Bitboard b = doubles; b;) {
        const int to = pop_lsb(b);
        const int over = to - shift;
        append(pos, (to - 2 * shift) * 64 + to + ((attacked >> over) & 1 ? MOVE_SPECIAL : 0), 0);
    }
    gen_castling(pos, side, false);
}

bool is_pseudo_legal(Position& pos, Move m) {
    if (m <= 0 || m >= 1 << 15) return false;
    const int side = pos.side_to_move();
    const int from = move_from(m), to = move_to(m);
    const bool special = move_is_special(m);
    if (special && move_promotion(m) == 0) {
        for (const CastleRule& rule : CASTLE_RULES[side]) {
            if (m == rule.move) {
                return pos.board[CELL_CASTLING] != 0 && !in_check(pos) && castle_open(pos, rule);
            }
        }
    }
    if (move_promotion(m) != 0 && !special) return false;
    const int piece = pos.board[from], target = pos.board[to];
    const int base = side ? BLACK_OFFSET : 0;
    if (piece == EMPTY || piece_side[piece] != side || piece_side[target] == side) return false;

    if (piece != WHITE_PAWN + base) {
        if (special) return false;
        const Bitboard occ = ~pos.piece_bb[EMPTY];
        Bitboard reach = 0;
        switch (piece - base) {
            case WHITE_KING:
                reach = knightmate_mode ? knight_jump_bb[from] : king_step_bb[from];
                break;
            case WHITE_KNIGHT:
                reach = knightmate_mode ? king_step_bb[from] : knight_jump_bb[from];
                break;
            case WHITE_QUEEN:
                reach = rook_attacks(from, occ) | bishop_attacks(from, occ);
                break;
            case WHITE_ROOK:
                reach = rook_attacks(from, occ);
                break;
            default:
                reach = bishop_attacks(from, occ);
                break;
        }
        return (reach >> to) & 1;
    }

    // Pawns: a step, a double step, a capture or en passant, promoting on the last rank.
    const int forward = side ? -1 : 1;
    const int rank = square_rank(from), file = square_file(from);
    if (rank == (side ? 0 : 7)) return false;
    const bool promotes = square_rank(to) == 0 || square_rank(to) == 7;
    if (to == from + forward) return target == EMPTY && special == promotes;
    if (to == from + 2 * forward) {
        if (rank != (side ? 6 : 1) || target != EMPTY || pos.board[from + forward] != EMPTY)
            return false;
        const bool flagged = (pos.attack_maps[side ^ 1].attacked >> (from + forward)) & 1;
        return move_promotion(m) == 0 && special == flagged;
    }
    const bool diagonal =
        (file < 7 && to == from + 8 + forward) || (file > 0 && to == from - 8 + forward);
    if (!diagonal) return false;
    if (target != EMPTY) return special == promotes;
    int behind = 0;
    return special && move_promotion(m) == 0 &&
           ((en_passant_sources(pos, side, behind) >> from) & 1) && to == behind;
}

void pick_best(Position& pos, int base, int k) {
    int best = k;
    uint32_t best_rank = entry_rank(pos.move_stack[k]);
    for (int i = base; i < k; i++) {
        const uint32_t r = entry_rank(pos.move_stack[i]);
        if (r > best_rank) {
            best = i;
            best_rank = r;
        }
    }
    std::swap(pos.move_stack[best], pos.move_stack[k]);
}

void sort_entries(Position& pos, int base) {
    // A lambda rather than the function's address, so that the comparison is inlined.
    std::sort(pos.move_stack + base, pos.move_stack + pos.move_top,
              [](const MoveEntry& x, const MoveEntry& y) { return entry_before(x, y); });
}

int leaves_king_attacked(Position& pos, Move m) {
    apply_move(pos, m);
    build_attack_maps(pos);
    retract_move(pos);
    return pos.stm_map()->attacks[pos.opp_map()->king_square] != 0;
}

bool is_legal_move(Position& pos, Move m) {
    build_attack_maps(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    bool found = false;
    for (int i = base; i < pos.move_top && !found; i++) found = pos.move_stack[i].move == m;
    pos.move_top = base;
    return found && !leaves_king_attacked(pos, m);
}

void legal_moves(Position& pos, LegalMoves& list, bool by_key) {
    build_attack_maps(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    list.count = 0;
    if (by_key) {
        sort_entries(pos, base);
        for (int i = pos.move_top - 1; i >= base; i--) {
            if (!leaves_king_attacked(pos, pos.move_stack[i].move))
                list.moves[list.count++] = pos.move_stack[i].move;
        }
    } else {
        for (int i = base; i < pos.move_top; i++) {
            if (!leaves_king_attacked(pos, pos.move_stack[i].move))
                list.moves[list.count++] = pos.move_stack[i].move;
        }
    }
    pos.move_top = base;
}

bool has_legal_move(Position& pos) {
    build_attack_maps(pos);
    const int base = pos.move_top;
    gen_moves(pos, 0);
    bool found = false;
    for (int i = base; i < pos.move_top && !found; i++)
        found = !leaves_king_attacked(pos, pos.move_stack[i].move);
    pos.move_top = base;
    return found;
}
