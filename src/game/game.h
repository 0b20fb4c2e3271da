// Tarvok chess engine.
// The game: new games, the variant, set-ups, moves played and taken back, and the game's state.
// Every front end changes the position, the game path (ply, hash_history, the undo log) and the
// record through these functions alone, so the record always follows the game.
#pragma once

#include <cstdint>

#include "game/record.h"
#include "notation/read_line.h"
#include "position/board.h"
#include "search/limits.h"
#include "search/result.h"

extern Position game_position;  // the position of the game being played

// The game as it stood before a set-up that may fail, put back when it does.
struct GameSnapshot {
    uint8_t board[BOARD_CELLS];
    int ply;
    int undo_top;
    uint8_t undo_log[UNDO_LOG_SIZE];
    uint32_t hash_history[HASH_HISTORY_SIZE];
    GameRecord record;
};

// The game's state beside its position, one per process as the one game played.
struct Game {
    // The limits of the computer's moves at the prompt and under xboard: the depth (sd), the fixed
    // time per move (st), the clock (time), and the budgets xboard's rule gives them. Written only
    // by the game_set_ functions below; a search takes a copy.
    SearchLimits limits;
    int32_t book_allowed = 1;  // the book may be loaded for this variant (normal chess)
    // The playing levels' own generator, seeded at the first weakened move of each game so that a
    // Level Seed set after the new game still counts.
    uint64_t level_state = 0;
    bool level_seeded = false;
    bool modern_searched = false;  // which search ran last, for search_progress
    GameSnapshot snapshot;         // for a set-up that may fail
};
extern Game game;

// game_start: the start position in the current variant with hash keys drawn afresh and a new
// record, as the program starts (no book, the generator left alone; the level draws afresh).
void game_start();

// game_reset: the game as a freshly started program has it: normal chess at the start position
// with the keys drawn from the generator's current state, a new record, default limits.
void game_reset();

// game_new: a new game in the current variant: hash keys drawn afresh, the start position, an
// empty record, the book when with_book and the variant allows one (else none), and the
// generator seeded by the clock so that games differ (with UCI_LimitStrength on and a Level Seed,
// keys and generator come from the seed). The playing level's own generator is seeded anew at
// the game's first weakened move, and the modern search's table is cleared when a search or a
// level uses it. False when the book's file could not be opened (the game goes on without a
// book). The book file's read errors go to book_errors.
bool game_new(bool with_book, ReadErrorSink book_errors = read_error_output);

// game_set_variant: Knightmate (1) or normal chess (0) from the current position on; a book
// loaded for normal chess is dropped for Knightmate.
void game_set_variant(int knightmate);

// game_load_book: loads book.txt from the start position, leaving the game as it was; read
// errors go to errors. False when the file could not be opened.
bool game_load_book(ReadErrorSink errors);

// A refused set-up. The lenient reader names the character (at, 1 = the first of the FEN) and
// what is wrong there; the strict check names the kind of fault (what) and the reason or the
// offending word (detail), as UCI reports them.
constexpr int SETUP_DETAIL_SIZE = 8192;  // a whole UCI line fits
struct SetupRefusal {
    int at;
    const char* what;
    char detail[SETUP_DETAIL_SIZE];
};

// game_setup_lenient: the prompt's and xboard's fen/setboard: the FEN as the lenient reader takes
// it (with gui_letters, the commoner's M/m of Knightmate is read as the knight's letter), and a
// record from it. On refusal fills refusal and leaves the game exactly as it was.
bool game_setup_lenient(const char* fen, bool gui_letters, SetupRefusal& refusal);

// game_setup_strict: a position as UCI and the later front ends give it: the FEN's fields
// (fields[0 .. count), at most six; count 0 and fields nullptr for the start position) checked
// one by one, then the blank-separated moves of moves (UCI coordinates; nullptr for none). Every
// field must be sound (the commoner of Knightmate is M/m, the knight's letter is read too); a
// castling right without its king and rook in place, or an en-passant square without its pawn,
// is dropped; the counters are the record's when both are given; the side not to move may not be
// in check; every move must be legal and the game stay within its ply limit. On refusal fills
// refusal.what and .detail and leaves the game exactly as it was. The hash keys are kept.
bool game_setup_strict(const char* const* fields, int count, const char* moves,
                       SetupRefusal& refusal);

// game_set_side_to_move: white (0) or black (1) to move in the current position, which starts a
// new record (the moves so far can no longer be taken back).
void game_set_side_to_move(int side);

// game_play: plays m (legal in the current position) for the side to move and records it. False,
// playing nothing, when the game has reached its ply limit.
bool game_play(Move m, bool by_computer);

// game_take_back: takes back the last plies moves; false, changing nothing, when fewer can be.
bool game_take_back(int plies);

enum GameStatus {
    GAME_ON,
    GAME_MATE,       // the side to move is mated
    GAME_STALEMATE,  // the side to move has no move and is not in check
    GAME_AT_LIMIT,   // the game has reached its ply limit
};

// game_status: the state of the current position (rebuilds the attack maps).
GameStatus game_status();

enum GameDraw {
    DRAW_NONE,
    DRAW_REPETITION,  // the position has stood three times in the game, the same side to move
    DRAW_FIFTY,       // 100 half-moves without a capture or a pawn move
    DRAW_MATERIAL,    // no side can mate by any series of legal moves (bare kings, a lone minor)
};

// game_draw: whether the rules players know end the game in the current position as a draw; the
// front ends that referee a game ask it after game_status (a mate on the hundredth half-move is a
// mate). Repetitions count over the record: a set-up's earlier positions are unknown. The
// position, ply and the game path end as they were.
GameDraw game_draw();

// in_check_now: the side to move is in check (rebuilds the attack maps).
bool in_check_now();

// game_reset_limits: the limits as the program starts: depth 4, no time setting.
void game_reset_limits();

// game_set_depth: the deepest iteration of the computer's searches.
void game_set_depth(int depth);

// game_set_fixed_time: ms for every move from now on (st); the depth limit is lifted to
// PROTOCOL_DEPTH and the clock forgotten until the next game_set_clock.
void game_set_fixed_time(int64_t ms);

// game_set_clock: the engine's clock (time): with a fixed time per move it only lowers the
// ceiling, else it sets the budgets; the depth limit is lifted to PROTOCOL_DEPTH.
void game_set_clock(int64_t ms);

// game_clear_fixed_time: the budget comes from the clock again (level); until the next clock the
// budgets stay as they are.
void game_clear_fixed_time();

// game_set_level: xboard's level: the moves per session (0: the whole game) and the increment,
// which the modern search's time manager reads.
void game_set_level(int moves_per_session, int64_t increment_ms);

// search_move: searches the current position under limits and returns its result: the best move
// (0 when there is none), its score, depth, line and nodes; board, ply and the game path are as
// before. The one way the front ends start a search: the classic search (think), or the modern
// one when the Search setting chooses it. A move the computer plays (limits.at_level, not infinite)
// with UCI_LimitStrength on comes from the playing level instead: the modern search capped at the
// level's node budget, and the level's choice among its best root lines (the search's own move at
// full strength).
SearchResult search_move(const SearchLimits& limits);

// search_progress: what the running search has done so far (the latest one, once it has ended):
// the iteration, the root moves searched in it and the nodes, whichever search it is.
SearchProgress search_progress();
