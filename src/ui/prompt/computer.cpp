// Tarvok chess engine.
// The computer's moves at the prompt and under xboard, and the end of the game.
#include "ui/prompt/computer.h"

#include <cstdio>

#include "book/book.h"
#include "game/game.h"
#include "movegen/movegen.h"
#include "search/options.h"
#include "search/search.h"
#include "search/think.h"
#include "search/tt.h"
#include "ui/prompt/board_display.h"
#include "ui/prompt/friendly.h"
#include "ui/prompt/thinking.h"
#include "ui/session.h"
#include "ui/text_output.h"

void end_game(Move found) {
    printf("game over: ");
    const bool check = in_check_now();
    if (found != 0 || !check) {
        printf("1/2-1/2\n");
        printf("game is a draw\n");
    } else {
        printf(game_position.side_to_move() == 0 ? "0-1\n" : "1-0\n");
    }
    friendly_game_end(false);
    session.computer_plays[0] = session.computer_plays[1] = 0;
}

void announce_game_end_at_prompt() {
    if (!session.xboard_mode && !has_legal_move(game_position)) end_game(0);
}

void typed_move_played(Move) {
    report_move_played();
    // The computer announces the end itself when it is to move.
    if (!session.computer_plays[game_position.side_to_move()]) announce_game_end_at_prompt();
}

void play_computer_moves() {
    bool moved = false;
    while (session.computer_plays[game_position.side_to_move()]) {
        // Book or search: the book first; the first miss drops it for good.
        BookCandidates candidates;
        Move m = book_probe(game_position, &candidates);
        print_book_candidates(candidates);
        if (m == 0) {
            book_drop();
            if (search_options.search_choice == SEARCH_CLASSIC)
                tt_clear();  // the modern search has its own
            SearchLimits limits = game.limits;
            limits.report = print_thinking_line;
            limits.at_level = true;
            friendly_search_limits(limits);
            const SearchResult result = search_move(limits);
            m = result.best_move;
            session.last_search_score = result.score;
            friendly_search_done(true);
        }

        // The game's end: no move, or the game is long enough.
        if (m == 0 || game_position.ply >= GAME_PLY_LIMIT) {
            end_game(m);
            return;
        }

        // Resigning: three lost-looking moves in a row resign the game (the move is played).
        const int score = session.last_search_score;
        bool announce = true;
        if (score >= RESIGN_THRESHOLD || session.resign_count >= RESIGN_MOVES) {
            session.resign_count = 0;
        } else if (++session.resign_count == RESIGN_MOVES) {
            printf("\nresign\n");
            friendly_game_end(true);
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
        friendly_before_move(m);
        game_play(m, true);
        report_move_played();
        moved = true;
    }
    // The user is to move: a mate or stalemate the computer's move gave is announced at the prompt.
    if (moved) announce_game_end_at_prompt();
}
