// Tarvok chess engine.
// The static evaluation.
#include "eval/eval.h"

#include "eval/pst.h"
#include "movegen/attack_map.h"
#include "position/board.h"
#include "position/hash.h"

int static_eval() {
    const AttackMap& white = attack_maps[0];
    const AttackMap& black = attack_maps[1];
    int32_t score = 0;

    for (int s = 0; s < 64; s++) {
        const int p = board[s];
        if (p == EMPTY || p > BLACK_PAWN) continue;
        const int f = s / 8 + 1;  // the file's cell in pawn_files

        // Step 1. Material and placement.
        score += pst[p][s];

        // Step 2. Pawn structure: doubled pawns and pawns without neighbours or opposition.
        if (p == WHITE_PAWN) {
            if (white.pawn_files[f] > 1) score -= 15;
            int e = (white.pawn_files[f - 1] == 0) + (white.pawn_files[f + 1] == 0) +
                    (black.pawn_files[f] == 0);
            score -= 5 * e * e;
        } else if (p == BLACK_PAWN) {
            if (black.pawn_files[f] > 1) score += 15;
            int e = (black.pawn_files[f - 1] == 0) + (black.pawn_files[f + 1] == 0) +
                    (white.pawn_files[f] == 0);
            score += 5 * e * e;
        }

        // Step 3. Rooks on open and half-open files.
        else if (p == WHITE_ROOK && white.pawn_files[f] == 0) {
            score += black.pawn_files[f] == 0 ? 20 : 10;
        } else if (p == BLACK_ROOK && black.pawn_files[f] == 0) {
            score -= white.pawn_files[f] == 0 ? 20 : 10;
        }
    }

    // Step 4. Square control: which side has more attackers, weighted towards the enemy's half.
    for (int s = 0; s < 64; s++) {
        const int w = white.attacks[s], b = black.attacks[s];
        if (w > b) score += CONTROL_WEIGHT[s];
        else if (b > w) score -= CONTROL_WEIGHT[s ^ 7];
    }

    // Step 5. A small term that differs from game to game.
    score += int32_t((position_hash() ^ uint32_t(random_state)) % 17) - 8;

    return (ply & 1) ? -score : score;
}
