// Tarvok chess engine.
// The game record since the last new or set-up: the moves, who played them, and where it began.
#pragma once

#include <cstdint>
#include <cstdio>

#include "notation/fen_output.h"
#include "position/board.h"

// How the record began.
enum RecordOrigin : int32_t {
    RECORD_NEW,    // new or start-up: the standard start position
    RECORD_SETUP,  // fen or setboard
    RECORD_WHITE,  // the white command put white on move in the middle of a game
    RECORD_BLACK,  // the black command put black on move
    RECORD_LOST,   // the game changed in a way the record did not see; it starts again there
};

struct GameRecord {
    int32_t origin;                          // a RecordOrigin
    int32_t start_ply;                       // ply of the first position (0 or 1)
    int32_t base_segments;                   // undo segments below the record's moves (0)
    int32_t first_move_number;               // that position's move number
    int32_t start_halfmove;                  // and its half-move clock
    char start_fen[FEN_SIZE];                // its FEN (also for RECORD_NEW)
    Move moves[HASH_HISTORY_SIZE];           // by ply: the move played from that ply
    uint32_t hash_after[HASH_HISTORY_SIZE];  // by ply: hash_history[ply + 1] when it was played
    uint8_t by_computer[HASH_HISTORY_SIZE];  // by ply: 1 when the computer played it
};

extern GameRecord game_record;  // valid from start_ply up to the current ply

// The half-move clock and move number of the current position.
struct GameCounters {
    int halfmove_clock;
    int move_number;
};

// Every move and set-up of the front ends goes through the game layer, which keeps the record;
// the checks below only catch code that changes the game past it.

// record_intact: the record describes the game: one undo segment per recorded move above those it
// began with, each move leading to the hash the game path holds.
bool record_intact();

// record_new_game: a record from the standard start position (new, start-up).
void record_new_game();

// record_setup: a record from the position just set up from fen_text, whose half-move clock and
// move number are taken from the text's fifth and sixth fields when it has them.
void record_setup(const char* fen_text);

// game_counters: the counters of the current position, from the record and the undo log.
GameCounters game_counters();

// record_restart: a record from the current position after white or black (origin) changed the
// side to move; counters are those of the position before the change.
void record_restart(RecordOrigin origin, GameCounters counters);

// record_move: notes m, just played by the user or the computer at ply - 1.
void record_move(Move m, bool by_computer);

// current_fen: the current position as FEN text with its counters.
void current_fen(char* text);

// record_check: when the record has lost track of the game, it starts again at the current
// position (RECORD_LOST); the game itself is left alone.
void record_check();

// record_origin_comment: the comment that opens a record begun in the middle of a game, or nullptr.
const char* record_origin_comment();

// game_result_text: "1-0", "0-1", "1/2-1/2" for the game's end in the current position, else "*".
const char* game_result_text();

// Movetext words written to a stream, wrapped before column 79.
struct MovetextSink {
    FILE* out;
    int column;
    void word(const char* text);
    void end_line();
};

// record_movetext: the numbered moves in SAN, each in the position it was played from (with the
// origin comment first when with_comment); the position, the undo log and ply end as they were.
void record_movetext(MovetextSink& sink, bool with_comment);

// record_write_pgn: the record as a PGN game; computer_plays names the players of a side without
// moves. False on a write error.
bool record_write_pgn(FILE* out, const int32_t computer_plays[2]);
