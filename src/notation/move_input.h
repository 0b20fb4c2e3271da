// Tarvok chess engine.
// Moves read from text (SAN, coordinates, castling spellings).
#pragma once

#include "position/board.h"

// What the text of a move says, before it is matched against the moves of the position: up to
// six constraints, each a character or 0, and whether it was a castling spelling.
struct MoveText {
    char piece = 0, from_file = 0, from_rank = 0, to_file = 0, to_rank = 0, promotion = 0;
    bool castling = false;
    int consumed = 0;  // the characters read, leading blanks and trailing marks included
    bool empty() const {
        return !piece && !from_file && !from_rank && !to_file && !to_rank && !promotion;
    }
    // agree: m, generated in the current position, fits every constraint given.
    bool agree(const Position& pos, Move m) const;
};

// read_move_text: the reading of the text alone, as read_move takes it.
MoveText read_move_text(const char* text);

// The moves of the position that a text fits, in generator order: the legal ones, and those that
// would leave the mover's king attacked.
struct MoveMatches {
    Move legal[MAX_POSITION_MOVES];
    int legal_count = 0;
    Move illegal[MAX_POSITION_MOVES];
    int illegal_count = 0;
};

// move_text_matches: every move the generator gives that fits t, sorted into matches. Board, ply
// and move_top are left as they were; the attack maps describe some other position.
void move_text_matches(Position& pos, const MoveText& t, MoveMatches& matches);

// read_move: the one legal move of the side to move that the text denotes, or 0 when the text
// yields no constraint, no legal move or more than one. consumed gets the characters read
// (leading blanks and trailing marks included), whatever the result.
Move read_move(Position& pos, const char* text, int& consumed);

// is_coordinate_word: the word is a coordinate move in form (e2e4, e7e8q), legal or not.
bool is_coordinate_word(const char* word);
