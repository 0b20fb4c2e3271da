// Tarvok chess engine.
// Slow, obviously correct versions of what the engine computes fast, and the check that holds the
// fast paths to them.
#include "support/reference.h"

#include <algorithm>
#include <cstring>

#include "eval/eval.h"
#include "eval/pst.h"
#include "game/game.h"
#include "movegen/attack_map.h"
#include "movegen/bitboards.h"
#include "movegen/history.h"
#include "movegen/movegen.h"
#include "position/hash.h"
#include "position/make_move.h"

namespace {

// One step as a change of file and rank. Squares are numbered file * 8 + rank, so a1 is 0, a2 is 1
// and b1 is 8.
struct Step {
    int file, rank;
};
// Directions in the order of the direction bits: king steps, then knight jumps.
constexpr Step KING_STEPS[8] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
// The order of both tables also fixes the order in which moves are listed, and
// reference_violation() compares that order with gen_moves entry by entry.
constexpr Step KNIGHT_JUMPS[8] = {{-1, 2},  {1, 2},  {2, 1},  {2, -1},
                                  {-1, -2}, {1, -2}, {-2, 1}, {-2, -1}};

// File and rank are tested apart because the square number alone would wrap: one step up from a8
// (7) gives 8, which is b1.
bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }
// 0 for white, 1 for black, 2 for an empty square, which therefore equals neither side nor side ^
// 1.
int side_of(int p) { return is_white_piece(p) ? 0 : is_black_piece(p) ? 1 : 2; }
// The piece's kind as a white code: a king is WHITE_KING whatever its colour.
int kind_of(int p) { return p > BLACK_OFFSET ? p - BLACK_OFFSET : p; }

// The squares a piece on s attacks or moves to: steps of the given directions, or rays up to and
// including the first occupied square. Bit d of directions selects direction d.
std::vector<int> targets(int s, const Step (&steps)[8], uint8_t directions, bool ray) {
    std::vector<int> out;
    for (int d = 0; d < 8; d++) {
        if (!(directions & (1 << d))) continue;
        int file = s / 8, rank = s % 8;
        for (;;) {
            file += steps[d].file;
            rank += steps[d].rank;
            if (!on_board(file, rank)) break;
            out.push_back(file * 8 + rank);
            // The occupied square is already in the list, whatever its colour: the attack counts
            // need defended pieces too, and Generator::run() drops the squares held by its own
            // side.
            if (!ray || game_position.board[file * 8 + rank] != EMPTY) break;
        }
    }
    return out;
}

// Attacked or reachable squares of a non-pawn piece on s (pawns are special everywhere).
std::vector<int> piece_targets(int s, int p) {
    // Knightmate mode swaps the two: the king then jumps like a knight and the knight steps like a
    // king.
    const bool king_steps = (kind_of(p) == WHITE_KING) != (knightmate_mode != 0);
    switch (kind_of(p)) {
        case WHITE_KING:
        case WHITE_KNIGHT:
            return king_steps ? targets(s, KING_STEPS, 0xFF, false)
                              : targets(s, KNIGHT_JUMPS, 0xFF, false);
        case WHITE_QUEEN:
            return targets(s, KING_STEPS, 0xFF, true);
        case WHITE_ROOK:
            // 0x55 has bits 0, 2, 4 and 6 set, the straight directions of KING_STEPS; 0xAA has the
            // odd bits, the diagonals.
            return targets(s, KING_STEPS, 0x55, true);
        case WHITE_BISHOP:
            return targets(s, KING_STEPS, 0xAA, true);
        default:
            return {};
    }
}

// Keys as the generator gives them: the captured piece's value, less the mover's when the enemy
// attacks the square, then the history counter.
struct Generator {
    const ReferenceMaps& maps;
    // Moves offered to push() with a key below min_key are left out; promotions and castling do
    // not go through that test.
    int min_key, side;
    std::vector<MoveEntry> out;

    bool push(int from, int to) {
        int key = game_position.board[to] != EMPTY
                      ? CAPTURE_KEY_BASE + piece_value[game_position.board[to]]
                      : QUIET_KEY;
        // With CAPTURE_KEY_BASE as the floor, this drops a capture on an attacked square when the
        // mover is worth more than the piece it takes.
        if (maps.attacks[side ^ 1][to] != 0) key -= piece_value[game_position.board[from]];
        if (key < min_key) return false;
        // The history counter is ORed in after the floor test, so it affects the order of moves
        // but not whether one is listed.
        out.push_back({int16_t(from * 64 + to), uint16_t(key | history[from * 64 + to])});
        return true;
    }
    // Lists four entries whatever the floor, and a capturing promotion gets the same quiet key as
    // a plain one. From e7 (38) to e8 (39) the moves are 38 * 64 + 39 = 2471, plus MOVE_SPECIAL,
    // plus 0, 8192, 16384 or 24576.
    void promotions(int from, int to) {
        for (int index = 0; index < 4; index++) {
            const int m = from * 64 + to + MOVE_SPECIAL + index * 8192;
            out.push_back({int16_t(m), uint16_t(QUIET_KEY | history[from * 64 + to])});
        }
    }
    void pawn_move(int from, int to) {
        // Either end rank will do for both colours, since a pawn only moves towards its own last
        // rank.
        if (to % 8 == 0 || to % 8 == 7)
            promotions(from, to);
        else
            push(from, to);
    }
    void pawn(int s) {
        const int file = s / 8, rank = s % 8, forward = side ? -1 : 1;
        // A pawn on its last rank has no move; without this, s + forward would land on the
        // neighbouring file or off the board.
        if (!on_board(file, rank + forward)) return;
        for (const int df : {1, -1}) {
            const int t = (file + df) * 8 + rank + forward;
            // The board test must come first, because t can lie outside 0..63 for a pawn on an
            // edge file.
            if (on_board(file + df, rank + forward) &&
                side_of(game_position.board[t]) == (side ^ 1))
                pawn_move(s, t);
        }
        if (game_position.board[s + forward] != EMPTY) return;
        pawn_move(s, s + forward);
        // The order of these tests matters: push() has to have listed the double step before
        // out.back() can be it. For e2 (33) to e4 (35) the move is marked when black attacks the
        // passed square e3 (34), with any piece and not only a pawn.
        if (rank == (side ? 6 : 1) && game_position.board[s + 2 * forward] == EMPTY &&
            push(s, s + 2 * forward) && maps.attacks[side ^ 1][s + forward] != 0) {
            out.back().move = int16_t(out.back().move | MOVE_SPECIAL);
        }
    }
    // Needs the right, an unattacked passed square and empty squares between king and rook; run()
    // has already made sure that the king is not in check. The entry is added without regard to
    // min_key.
    void castle(uint8_t right, std::initializer_list<int> empty, int passed, Move m) {
        if (!(game_position.board[CELL_CASTLING] & right) || maps.attacks[side ^ 1][passed] != 0)
            return;
        for (const int s : empty) {
            if (game_position.board[s] != EMPTY) return;
        }
        // The low 12 bits of a move are from * 64 + to, the index of its history counter.
        out.push_back({int16_t(m), uint16_t(QUIET_KEY | history[m & 0xFFF])});
    }
    // Lists moves by square from a1 upwards, then castling, then en passant. The sequence is part
    // of the result, as it is compared with that of gen_moves.
    void run() {
        for (int s = 0; s < 64; s++) {
            const int p = game_position.board[s];
            if (side_of(p) != side) continue;
            if (kind_of(p) == WHITE_PAWN) {
                pawn(s);
                continue;
            }
            for (const int t : piece_targets(s, p)) {
                if (side_of(game_position.board[t]) != side) push(s, t);
            }
        }
        if (game_position.board[CELL_CASTLING] != 0 &&
            maps.attacks[side ^ 1][maps.king_square[side]] == 0) {
            if (side == 0) {
                castle(WHITE_KINGSIDE, {40, 48}, 40, CASTLE_WHITE_KINGSIDE);
                // All of d1 (24), c1 (16) and b1 (8) must be empty, but only d1, which the king
                // crosses, is tested for attacks.
                castle(WHITE_QUEENSIDE, {24, 16, 8}, 24, CASTLE_WHITE_QUEENSIDE);
            } else {
                castle(BLACK_KINGSIDE, {47, 55}, 47, CASTLE_BLACK_KINGSIDE);
                castle(BLACK_QUEENSIDE, {31, 23, 15}, 31, CASTLE_BLACK_QUEENSIDE);
            }
        }
        // En passant: onto the empty square behind an enemy pawn that stands on the cell's square.
        const int e = game_position.board[CELL_EN_PASSANT];
        // With white to move and a black pawn on d5 (28), the capture goes to d6 (29), from c5
        // (20) or e5 (36).
        const int behind = side ? e - 1 : e + 1;
        if (e != 0 && game_position.board[e] == (side ? WHITE_PAWN : BLACK_PAWN) && e % 8 > 0 &&
            e % 8 < 7 && game_position.board[behind] == EMPTY) {
            for (const int from : {e - 8, e + 8}) {
                // For a pawn on the a or h file one of the two neighbours falls outside 0..63:
                // beside a5 (4) it would be -4.
                if (from < 0 || from > 63 ||
                    game_position.board[from] != (side ? BLACK_PAWN : WHITE_PAWN))
                    continue;
                // The target square is empty, so push() gives a quiet key, and a floor above that
                // leaves the capture out; only an entry that was added may be marked.
                if (push(from, behind)) out.back().move = int16_t(out.back().move | MOVE_SPECIAL);
            }
        }
    }
};

// Compares length, order, moves and keys; with both ends given, std::equal is false for lists of
// different length.
bool same_entries(const std::vector<MoveEntry>& a, const std::vector<MoveEntry>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const MoveEntry& x, const MoveEntry& y) { return x.move == y.move && x.key == y.key; });
}

// The entries the generator left at base .. move_top, removed from the stack.
std::vector<MoveEntry> take_entries(int base) {
    std::vector<MoveEntry> entries(game_position.move_stack + base,
                                   game_position.move_stack + game_position.move_top);
    // Lowering the top frees the space, so the next generator call writes from the same base
    // again.
    game_position.move_top = base;
    return entries;
}

}  // namespace

// Counts for each colour how many of its pieces attack each square, those held by its own pieces
// included. A colour without a king keeps king square 0.
ReferenceMaps reference_maps() {
    ReferenceMaps maps{};
    for (int s = 0; s < 64; s++) {
        const int p = game_position.board[s], side = side_of(p);
        if (side == 2) continue;
        if (kind_of(p) == WHITE_KING) maps.king_square[side] = s;
        if (kind_of(p) != WHITE_PAWN) {
            for (const int t : piece_targets(s, p)) maps.attacks[side][t]++;
            continue;
        }
        // Files are counted from 1, so columns 0 and 9 stay zero and reference_eval() can look at
        // both neighbours of an a or h pawn without an edge test.
        maps.pawn_files[side][s / 8 + 1]++;
        const int rank = s % 8 + (side ? -1 : 1);  // a pawn on its last rank attacks nothing
        for (const int file : {s / 8 - 1, s / 8 + 1}) {
            if (on_board(file, rank)) maps.attacks[side][file * 8 + rank]++;
        }
    }
    return maps;
}

// Takes its blockers from occ and not from the board, so it can be asked about any occupancy. The
// first blocker on each ray is included, the starting square is not.
Bitboard reference_slider(int s, Bitboard occ, bool orthogonal) {
    Bitboard b = 0;
    // Even directions are straight and odd ones diagonal, hence the start at 0 or 1 and the step
    // of 2.
    for (int d = orthogonal ? 0 : 1; d < 8; d += 2) {
        for (int file = s / 8 + KING_STEPS[d].file, rank = s % 8 + KING_STEPS[d].rank;
             on_board(file, rank); file += KING_STEPS[d].file, rank += KING_STEPS[d].rank) {
            b |= Bitboard(1) << (file * 8 + rank);
            if (occ & (Bitboard(1) << (file * 8 + rank))) break;
        }
    }
    return b;
}

uint32_t reference_hash() {
    uint32_t h = 0;
    for (int s = 0; s < 64; s++) {
        if (game_position.board[s] != EMPTY) h ^= zobrist_key[game_position.board[s]][s];
    }
    // Flips the lowest bit when white is to move: an even ply gives 1, an odd one 0.
    return h ^ uint32_t(~game_position.ply & 1);
}

// Works out the maps afresh from the board and owes nothing to the attack maps the engine has
// built. A floor of 0 asks for all moves, CAPTURE_KEY_BASE for captures.
std::vector<MoveEntry> reference_moves(int key_floor) {
    const ReferenceMaps maps = reference_maps();
    Generator g{maps, key_floor, game_position.ply & 1, {}};
    g.run();
    return g.out;
}

std::vector<MoveEntry> sorted_entries(std::vector<MoveEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const MoveEntry& x, const MoveEntry& y) {
        // Ascending, so the best entry comes last, where the search takes it first. Equal keys are
        // ordered by move, which leaves one possible order for a given set of entries.
        if (x.key != y.key) return x.key < y.key;
        return x.move < y.move;
    });
    return entries;
}

// Adds everything up from white's point of view and changes the sign at the end when black is to
// move.
int reference_eval() {
    const ReferenceMaps maps = reference_maps();
    const uint8_t* white_files = maps.pawn_files[0];
    const uint8_t* black_files = maps.pawn_files[1];
    int32_t score = 0;
    for (int s = 0; s < 64; s++) {
        const int p = game_position.board[s], f = s / 8 + 1;
        if (p == EMPTY) continue;
        score += square_value[p][s];
        if (p == WHITE_PAWN) {
            // Each pawn on the file pays, so two doubled pawns cost 30 together and three cost 45.
            if (white_files[f] > 1) score -= 15;
            // Counts the empty neighbour files and the absence of enemy pawns on its own file, so
            // e runs from 0 to 3 and the cost is 0, 5, 20 or 45. The missing neighbour of an edge
            // file counts as empty.
            const int e =
                (white_files[f - 1] == 0) + (white_files[f + 1] == 0) + (black_files[f] == 0);
            score -= 5 * e * e;
        } else if (p == BLACK_PAWN) {
            if (black_files[f] > 1) score += 15;
            const int e =
                (black_files[f - 1] == 0) + (black_files[f + 1] == 0) + (white_files[f] == 0);
            score += 5 * e * e;
        } else if (p == WHITE_ROOK && white_files[f] == 0) {
            // 20 on a file without pawns, 10 when only enemy pawns stand on it.
            score += black_files[f] == 0 ? 20 : 10;
        } else if (p == BLACK_ROOK && black_files[f] == 0) {
            score -= white_files[f] == 0 ? 20 : 10;
        }
    }
    for (int s = 0; s < 64; s++) {
        const int w = maps.attacks[0][s], b = maps.attacks[1][s];
        // The side with more attackers gets the square's weight once, however large its majority;
        // equal counts give nothing. For black, s ^ 7 mirrors the rank, so a8 (7) uses the weight
        // of a1 (0).
        if (w > b)
            score += CONTROL_WEIGHT[s];
        else if (b > w)
            score -= CONTROL_WEIGHT[s ^ 7];
    }
    // A spread of -8 to 8 that depends only on the position hash and random_state, so the same
    // position scores the same while random_state stays unchanged. The remainder is taken
    // unsigned, which keeps it within 0..16.
    score += int32_t((reference_hash() ^ uint32_t(random_state)) % 17) - 8;
    return (game_position.ply & 1) ? -score : score;
}

// Holds the engine to the reference functions on the current game_position and returns a text for
// the first difference, or null when it has found none. It puts move_top back to where it was but
// leaves the attack maps as the last build made them.
const char* reference_violation() {
    if (position_hash(game_position) != reference_hash())
        return "position_hash differs from the square-by-square hash";

    const ReferenceMaps maps = reference_maps();
    const int side = game_position.ply & 1;
    auto attacked = [&](int colour) {
        Bitboard b = 0;
        for (int s = 0; s < 64; s++) {
            if (maps.attacks[colour][s] != 0) b |= square_bb(s);
        }
        return b;
    };

    // The cheapest build first, so that each reads nothing a fuller one left behind.
    build_opponent_attacks(game_position);
    // The roles are checked first, because the comparisons below reach the maps through them.
    if (game_position.stm_map() != &game_position.attack_maps[side] ||
        game_position.opp_map() != &game_position.attack_maps[side ^ 1])
        return "build_opponent_attacks gives the wrong roles";
    if (game_position.stm_map()->king_square != maps.king_square[side] ||
        game_position.opp_map()->king_square != maps.king_square[side ^ 1])
        return "build_opponent_attacks finds the wrong king squares";
    if (game_position.opp_map()->attacked != attacked(side ^ 1))
        return "build_opponent_attacks: wrong attacked squares";
    if (in_check(game_position) != (maps.attacks[side ^ 1][maps.king_square[side]] != 0))
        return "in_check differs from the counts";
    // The opposite question to in_check: whether the side to move attacks the king of the side
    // that has just moved.
    if (mover_king_attacked(game_position) != (maps.attacks[side][maps.king_square[side ^ 1]] != 0))
        return "mover_king_attacked differs from the counts";

    // The generator as the search calls it, with only the opponent's attacks built.
    const int base = game_position.move_top;
    if (base + 2 * MAX_POSITION_MOVES > MOVE_STACK_SIZE) return nullptr;  // no room to compare here
    gen_moves(game_position, 0);
    const std::vector<MoveEntry> all = take_entries(base);
    if (!same_entries(all, reference_moves(0)))
        return "gen_moves differs from the reference generator";
    // The same generator with a floor; its list must match in order as well as in content.
    gen_moves(game_position, CAPTURE_KEY_BASE);
    const std::vector<MoveEntry> captures = take_entries(base);
    if (!same_entries(captures, reference_moves(CAPTURE_KEY_BASE)))
        return "gen_moves for captures differs from the reference generator";
    gen_captures(game_position);
    // Both lists are sorted first, so gen_captures may find the same entries in another order.
    if (!same_entries(sorted_entries(take_entries(base)), sorted_entries(captures)))
        return "gen_captures lists other entries than gen_moves for captures";

    // Lazy picking, taken from the top down as the search takes them, against a full sort.
    std::copy(all.begin(), all.end(), game_position.move_stack + base);
    const int top = base + int(all.size());
    game_position.move_top = top;
    const std::vector<MoveEntry> sorted = sorted_entries(all);
    // Each call to next_entry must leave at k the entry a full sort would put there. With three
    // moves, k = base + 2 comes first and must hold sorted[2], the one with the highest key.
    for (int k = top - 1; k >= base; k--) {
        next_entry(game_position, base, k, top);
        // Lowered after each pick, so that next_entry meets the stack as it is when entries are
        // really taken off.
        game_position.move_top = k;
        const MoveEntry& e = sorted[size_t(k - base)];
        if (game_position.move_stack[k].move != e.move ||
            game_position.move_stack[k].key != e.key) {
            game_position.move_top = base;
            return "lazy picking leaves the order of a full sort";
        }
    }
    game_position.move_top = base;

    build_attack_sets(game_position);
    for (int colour = 0; colour < 2; colour++) {
        const AttackMap& map = game_position.attack_maps[colour];
        if (map.king_square != maps.king_square[colour])
            return "build_attack_sets finds the wrong king square";
        if (map.attacked != attacked(colour)) return "build_attack_sets: wrong attacked squares";
        for (int s = 0; s < 64; s++) {
            int n = 0;
            // Plane i holds bit i of the count of every square, so a square set in planes 0 and 2
            // alone has 1 + 4 = 5 attackers.
            for (int i = 0; i < COUNT_PLANES; i++) n |= int((map.count_bits[i] >> s) & 1) << i;
            if (n != maps.attacks[colour][s])
                return "bit-sliced counts differ from the per-square counts";
        }
    }
    if (static_eval(game_position) != reference_eval())
        return "static_eval differs from the square-by-square evaluation";

    build_attack_maps(game_position);
    for (int colour = 0; colour < 2; colour++) {
        const AttackMap& map = game_position.attack_maps[colour];
        // Compares the whole array at once, with the size taken from the engine's map, so both
        // arrays must keep the same element type and layout.
        if (memcmp(map.attacks, maps.attacks[colour], sizeof map.attacks) != 0)
            return "build_attack_maps counts differ from the per-square counts";
        if (memcmp(map.pawn_files, maps.pawn_files[colour], sizeof map.pawn_files) != 0)
            return "build_attack_maps pawn files differ";
        if (map.king_square != maps.king_square[colour])
            return "build_attack_maps finds the wrong king square";
    }
    return nullptr;
}
