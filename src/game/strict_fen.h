// Tarvok chess engine.
// The strict check of a FEN as UCI GUIs write it, field by field.
#pragma once

// normalise_fen: the fields (count of them, at most six) checked one by one and written into
// out (size characters) in the lenient reader's form: the Knightmate commoner's M becomes the
// knight's letter, a castling right without its king and rook in place and an en-passant square
// without its pawn are dropped, the counters are checked and left out. False, with the reason,
// when the text is no sound position.
bool normalise_fen(const char* const* fields, int count, char* out, int size, const char*& reason);
