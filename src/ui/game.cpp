// Tarvok chess engine.
// The computer's move and the end of the game.
#include "book/book.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_output.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/engine.h"
#include "ui/game_record.h"

void end_game(Move found) {
    printf("game over: ");
    build_attack_maps();
    if (found != 0 || !in_check()) {
        printf("1/2-1/2\n");
        printf("game is a draw\n");
    } else {
        printf((ply & 1) == 0 ? "0-1\n" : "1-0\n");
    }
    computer_plays[0] = computer_plays[1] = 0;
}

bool has_legal_move() {
    build_attack_maps();
    const int base = move_top;
    gen_moves(0);
    bool found = false;
    for (int i = base; i < move_top && !found; i++)
        found = !leaves_king_attacked(move_stack[i].move);
    move_top = base;
    return found;
}

void announce_game_end_at_prompt() {
    if (!xboard_mode && !has_legal_move()) end_game(0);
}

void typed_move_played(Move m) {
    record_move(m, false);
    // The computer announces the end itself when it is to move.
    if (!computer_plays[ply & 1]) announce_game_end_at_prompt();
}

void play_computer_moves() {
    bool moved = false;
    while (computer_plays[ply & 1]) {
        // Book or search: the book first; the first miss drops it for good.
        Move m = book_probe();
        if (m == 0) {
            book_drop();
            tt_clear();
            m = think(max_depth);
        }

        // The game's end: no move, or the game is long enough.
        if (m == 0 || ply >= GAME_PLY_LIMIT) {
            end_game(m);
            return;
        }

        // Resigning: three lost-looking moves in a row resign the game (the move is played).
        const int score = last_score;
        bool announce = true;
        if (score >= RESIGN_THRESHOLD || resign_count >= RESIGN_MOVES) {
            resign_count = 0;
        } else if (++resign_count == RESIGN_MOVES) {
            printf("\nresign\n");
            announce = false;
        }

        // The move announced, and the mate it gives.
        if (announce) {
            printf("\nmove ");
            write_move_coord(m);
            printf("\n");
            if (score == MATE_SCORE) printf("computer mates\n");
            printf("\n");
        }

        // The move played and recorded.
        apply_move(m);
        hash_history[ply] = position_hash();
        record_move(m, true);
        moved = true;
    }
    // The user is to move: a mate or stalemate the computer's move gave is announced at the prompt.
    if (moved) announce_game_end_at_prompt();
}
