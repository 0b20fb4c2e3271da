// Tarvok chess engine.
// Moves written in coordinate notation and SAN.
#pragma once

#include <cstdint>

#include "position/board.h"

// 1: the GUI's spelling, in which the Knightmate commoner (the piece on the knight's code) is M, in
// moves read and written; 0: it is N. The front end sets it for a GUI.
extern int32_t notation_gui_spelling;

// The Knightmate commoner's letter: the prompt and the board use the knight's N; GUIs call it M,
// xboard in its moves and setboard, UCI in its moves (m) and FEN.
constexpr char GUI_COMMONER_LETTER = 'M';

// is_gui_commoner: c is a GUI's letter of the commoner (M or m) and Knightmate is played.
inline bool is_gui_commoner(char c) {
    return knightmate_mode && (c == GUI_COMMONER_LETTER || c == GUI_COMMONER_LETTER + 32);
}

// as_knight_letter: c with a GUI's commoner letter turned into the knight's, case kept.
inline char as_knight_letter(char c) {
    return is_gui_commoner(c) ? (c == GUI_COMMONER_LETTER ? 'N' : 'n') : c;
}

// promotion_letter: the letter of a promotion index as this engine writes it ("QRBN", or M for the
// Knightmate commoner under a GUI; gui: always the GUI's spelling, as UCI has it).
char promotion_letter(int index, bool gui = false);

constexpr int COORD_SIZE = 8;  // e7e8=Q and the terminator

// coord_text: from and to squares, and "=" with the promotion letter for a promotion, into text.
// Reads the board before the move.
void coord_text(Position& pos, Move m, char* text);

constexpr int SAN_SIZE = 16;  // the longest SAN (Qa1xe5+, exd8=Q#) and the terminator

// san_text: m (legal in the current position) in SAN with its "+" or "#" mark, into text.
// Leaves board, ply and move_top as they were; the attack maps describe some other position.
void san_text(Position& pos, Move m, char* text);
