// Tarvok chess engine.
// The training records of tools/datagen.py (doc/nnue-data.md): reading, decoding, the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace train {

constexpr int RECORD_BYTES = 32;

// One position as the generator packed it; squares are rank * 8 + file (a1 = 0, h8 = 63).
struct Record {
    uint8_t bytes[RECORD_BYTES];
};
static_assert(sizeof(Record) == RECORD_BYTES);

// A record's fields, unpacked. Piece codes are colour * 8 + type (type 0 pawn .. 5 king).
struct Decoded {
    int count = 0;  // pieces on the board
    uint8_t square[32] = {};
    uint8_t code[32] = {};
    int score = 0;   // centipawns from White's side
    int result = 0;  // 0 black won, 1 draw, 2 white won
    bool black_to_move = false;
    bool knightmate = false;
    int castling = 0;  // bits K, Q, k, q
    int en_passant = 64;
    int halfmove = 0;
    int fullmove = 1;
    int flag_bits = 0;       // the flags byte as written, for the check
    bool codes_ok = true;    // every nibble names a piece (colour * 8 + type, type <= 5)
    bool padding_ok = true;  // the nibbles past the last piece are zero
};

Decoded decode(const Record& r);
// The record of a decoded position (decode's inverse for sound records).
Record encode(const Decoded& d);

// decoded_from_fen: the position of a FEN (placement, side, castling, en passant, counters; M
// reads as the commoner) with a score from White's side and a result; false when unreadable.
bool decoded_from_fen(const std::string& fen, int white_score, int result, bool knightmate,
                      Decoded& d);

// The position's FEN with its counters; the commoner is written as the knight's letter.
std::string fen_of(const Decoded& d);

// The score and result from the side to move's view: score in centipawns, result 1, 0.5 or 0.
float stm_score(const Decoded& d);
float stm_result(const Decoded& d);

// record_fault: nullptr for a record that is a legal position the generator may write, else why
// not. The engine's own move generator judges checks, so it sets the engine's position.
const char* record_fault(const Record& r);

// The .bin files a path names: the file itself, or every *.bin file of a folder, sorted.
std::vector<std::string> data_files(const std::string& path, std::string& error);

// read_records: appends the whole records of the file (a partial last one is left out and its
// size returned in tail); false with the reason when it cannot be read.
bool read_records(const std::string& file, std::vector<Record>& out, size_t& tail,
                  std::string& error);

}  // namespace train
