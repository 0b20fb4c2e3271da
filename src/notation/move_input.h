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
    bool agree(Move m) const;
};

// read_move_text: the reading of the text alone, as read_move takes it.
MoveText read_move_text(const char* text);

// read_move: the one legal move of the side to move that the text denotes, or 0 when the text
// yields no constraint, no legal move or more than one. consumed gets the characters read
// (leading blanks and trailing marks included), whatever the result.
Move read_move(const char* text, int& consumed);

// is_coordinate_word: the word is a coordinate move in form (e2e4, e7e8q), legal or not.
bool is_coordinate_word(const char* word);
