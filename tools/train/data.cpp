// Tarvok chess engine.
// The training records: reading, decoding and the legality check.
#include "train/data.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "movegen/attack_map.h"
#include "position/board.h"
#include "position/fen.h"
#include "position/tables.h"
#include "search/search.h"

namespace train {

// Multi-byte fields are copied between memory and record as they lie, so a big-endian machine
// would swap their bytes.
static_assert(std::endian::native == std::endian::little, "the records are little-endian");

namespace {

// Copying with memcpy reads a value of any width from the byte array without an aligned or
// type-punned pointer.
template <typename T>
T field(const Record& r, int offset) {
    T value;
    memcpy(&value, r.bytes + offset, sizeof value);
    return value;
}

// The template argument sets how many bytes are written, so callers name it: put<int16_t> fills
// exactly two.
template <typename T>
void put(Record& r, int offset, T value) {
    memcpy(r.bytes + offset, &value, sizeof value);
}

// The index of a letter is the piece type, so the string serves both for reading a FEN and for
// writing one.
constexpr const char* TYPE_LETTERS = "PNBRQK";

}  // namespace

// Bytes 0 to 7 hold the occupied squares, 8 to 23 the piece nibbles, 24 and 25 the score, 26 the
// result, 27 the flags, 28 the en-passant square, 29 the half-move clock, 30 and 31 the full-move
// number. Nothing is refused here: oddities are only marked in the result, for record_fault to
// report.
Decoded decode(const Record& r) {
    Decoded d;
    uint64_t occupancy = field<uint64_t>(r, 0);
    int i = 0;
    while (occupancy != 0 && i < 32) {
        // Taking the lowest set bit and clearing it walks the squares upwards, so nibble i belongs
        // to the i-th lowest occupied square.
        const int s = std::countr_zero(occupancy);
        occupancy &= occupancy - 1;
        // Even pieces sit in the low half of a byte and odd ones in the high half: piece 5 is in
        // byte 10, shifted down by 4.
        const int code = (r.bytes[8 + i / 2] >> (4 * (i % 2))) & 15;
        if ((code & 7) > 5) d.codes_ok = false;
        d.square[i] = uint8_t(s);
        d.code[i] = uint8_t(code);
        i++;
    }
    if (occupancy != 0) d.codes_ok = false;  // more than 32 pieces cannot be coded
    d.count = i;
    for (int j = i; j < 32; j++) {
        if (((r.bytes[8 + j / 2] >> (4 * (j % 2))) & 15) != 0) d.padding_ok = false;
    }
    d.score = field<int16_t>(r, 24);
    d.result = r.bytes[26];
    d.flag_bits = r.bytes[27];
    // Bit 0 is the side, bit 1 the variant and bits 4 to 7 the castling rights. Bits 2 and 3
    // survive only in flag_bits.
    d.black_to_move = (d.flag_bits & 1) != 0;
    d.knightmate = (d.flag_bits & 2) != 0;
    d.castling = (d.flag_bits >> 4) & 15;
    d.en_passant = r.bytes[28];
    d.halfmove = r.bytes[29];
    d.fullmove = field<uint16_t>(r, 30);
    return d;
}

// The flags byte is rebuilt from the separate fields; flag_bits, codes_ok and padding_ok are not
// consulted. Values wider than their place in the record are cut down, so the caller must keep
// them in range.
Record encode(const Decoded& d) {
    Record r{};
    uint64_t occupancy = 0;
    // The nibbles go in square order whatever order the pieces were listed in.
    int order[32];
    for (int i = 0; i < d.count; i++) order[i] = i;
    // Only indices are sorted, which keeps each square with its code. Squares 12 and 4 give the
    // order 1, 0, so the piece on 4 gets the first nibble.
    std::sort(order, order + d.count, [&](int a, int b) { return d.square[a] < d.square[b]; });
    for (int i = 0; i < d.count; i++) {
        const int k = order[i];
        occupancy |= uint64_t(1) << d.square[k];
        // The nibble is OR-ed in, which works because the record starts out all zero.
        r.bytes[8 + i / 2] = uint8_t(r.bytes[8 + i / 2] | (d.code[k] << (4 * (i % 2))));
    }
    put<uint64_t>(r, 0, occupancy);
    put<int16_t>(r, 24, int16_t(d.score));
    r.bytes[26] = uint8_t(d.result);
    r.bytes[27] = uint8_t((d.black_to_move ? 1 : 0) | (d.knightmate ? 2 : 0) | (d.castling << 4));
    r.bytes[28] = uint8_t(d.en_passant);
    r.bytes[29] = uint8_t(d.halfmove);
    put<uint16_t>(r, 30, uint16_t(d.fullmove));
    return r;
}

// Only the text's form is checked here, not whether the position is legal. Fields missing after
// the placement keep their defaults: White to move, no castling, no en passant, clock 0, move 1.
bool decoded_from_fen(const std::string& fen, int white_score, int result, bool knightmate,
                      Decoded& d) {
    d = Decoded{};
    size_t at = 0;
    int rank = 7, file = 0;
    for (; at < fen.size() && fen[at] != ' '; at++) {
        const char c = fen[at];
        if (c == '/') {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            // Clearing bit 32 turns a lower-case ASCII letter into its capital.
            const char upper = char(c & ~32);
            const char* type = strchr(TYPE_LETTERS, upper == 'M' ? 'N' : upper);
            // strchr also finds the closing zero byte, hence the test of *type. The limits on
            // count, rank and file keep the arrays within 32 entries and the squares within 0 to
            // 63.
            if (type == nullptr || *type == '\0' || d.count == 32 || rank < 0 || file > 7)
                return false;
            d.square[d.count] = uint8_t(rank * 8 + file);
            // Black pieces get 8 added: "n" becomes 9 and "K" becomes 5.
            d.code[d.count] = uint8_t((c >= 'a' ? 8 : 0) + (type - TYPE_LETTERS));
            d.count++;
            file++;
        }
    }
    std::string fields[5];
    for (std::string& f : fields) {
        while (at < fen.size() && fen[at] == ' ') at++;
        while (at < fen.size() && fen[at] != ' ') f += fen[at++];
    }
    d.black_to_move = fields[0] == "b";
    for (const char c : fields[1]) {
        const char* right = strchr("KQkq", c);
        // The position in "KQkq" is the bit number, so "k" sets 4. A "-" matches no letter and
        // adds nothing.
        if (right != nullptr && *right != '\0') d.castling |= 1 << (right - "KQkq");
    }
    // "e3" gives (3 - 1) * 8 + 4 = 20; a "-" is one character long and leaves 64, which means
    // none.
    if (fields[2].size() == 2) d.en_passant = (fields[2][1] - '1') * 8 + (fields[2][0] - 'a');
    // The clock has one byte in the record, so larger values are held at 255.
    if (!fields[3].empty()) d.halfmove = std::min(255, atoi(fields[3].c_str()));
    if (!fields[4].empty()) d.fullmove = atoi(fields[4].c_str());
    d.score = white_score;
    d.result = result;
    d.knightmate = knightmate;
    d.flag_bits = (d.black_to_move ? 1 : 0) | (knightmate ? 2 : 0) | (d.castling << 4);
    // The nibbles go in square order.
    const Decoded sorted = decode(encode(d));
    d.count = sorted.count;
    std::copy(sorted.square, sorted.square + 32, d.square);
    std::copy(sorted.code, sorted.code + 32, d.code);
    return true;
}

std::string fen_of(const Decoded& d) {
    char cells[64];
    memset(cells, 0, sizeof cells);
    for (int i = 0; i < d.count; i++) {
        const int type = d.code[i] & 7;
        const char letter = type <= 5 ? TYPE_LETTERS[type] : '?';
        cells[d.square[i]] = (d.code[i] & 8) != 0 ? char(letter - 'A' + 'a') : letter;
    }
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            const char c = cells[rank * 8 + file];
            // Empty squares are gathered into a run, written as one digit before the next piece or
            // at the end of the rank.
            if (c == 0) {
                empty++;
                continue;
            }
            if (empty > 0) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty > 0) fen += char('0' + empty);
        if (rank > 0) fen += '/';
    }
    fen += d.black_to_move ? " b " : " w ";
    if (d.castling == 0) fen += '-';
    for (int bit = 0; bit < 4; bit++) {
        if ((d.castling >> bit) & 1) fen += "KQkq"[bit];
    }
    fen += ' ';
    // Square 20 becomes "e3", from file 20 % 8 = 4 and rank index 20 / 8 = 2.
    if (d.en_passant < 64) {
        fen += char('a' + d.en_passant % 8);
        fen += char('1' + d.en_passant / 8);
    } else {
        fen += '-';
    }
    fen += ' ' + std::to_string(d.halfmove) + ' ' + std::to_string(d.fullmove);
    return fen;
}

float stm_score(const Decoded& d) { return float(d.black_to_move ? -d.score : d.score); }

float stm_result(const Decoded& d) {
    // Results 0, 1 and 2 become 0, 0.5 and 1 for White; Black's share is what is left of 1.
    const float white = float(d.result) * 0.5f;
    return d.black_to_move ? 1.0f - white : white;
}

namespace {

// The piece code at a square, or -1 when it is empty.
int code_at(const Decoded& d, int square) {
    for (int i = 0; i < d.count; i++) {
        if (d.square[i] == square) return d.code[i];
    }
    return -1;
}

// The side to move's king is attacked in the engine's own judgement (normal or Knightmate).
bool side_to_move_in_check(const Decoded& d, bool black_to_move) {
    Decoded turned = d;
    turned.black_to_move = black_to_move;
    // The en-passant target fits only the side really to move, so it is dropped before the
    // position is looked at from either side.
    turned.en_passant = 64;
    // One scratch position per thread: the checks may run side by side.
    thread_local Position pos;
    if (!board_from_fen(pos, fen_of(turned).c_str())) return false;
    build_attack_maps(pos);
    return in_check(pos);
}

}  // namespace

// The first fault found is returned as a string literal, so the caller has nothing to free. The
// plain field tests come first, and the engine is asked about checks only when they have all
// passed.
const char* record_fault(const Record& r) {
    // The static initialiser runs once per process, so the tables are ready before the first board
    // is set up and later calls skip the work.
    static const bool tables_ready = [] {
        Position scratch;
        init_tables(scratch);
        return true;
    }();
    (void)tables_ready;
    const Decoded d = decode(r);
    if (!d.codes_ok) return "a piece code is no piece";
    if (!d.padding_ok) return "nibbles past the last piece are not zero";
    if ((d.flag_bits & 12) != 0) return "unused flag bits are set";
    if (d.result > 2) return "the result is not 0, 1 or 2";
    if (std::abs(d.score) >= MATE_SCORE - 1000) return "a mate score";
    if (d.fullmove < 1) return "the full-move number is 0";
    int kings[2] = {0, 0};
    for (int i = 0; i < d.count; i++) {
        const int type = d.code[i] & 7, colour = d.code[i] >> 3;
        if (type == 5) kings[colour]++;
        if (type == 0 && (d.square[i] < 8 || d.square[i] >= 56))
            return "a pawn on the first or last rank";
    }
    if (kings[0] != 1 || kings[1] != 1) return "a side without exactly one king";
    // Each row is a castling bit, the home squares of king and rook, and their codes: White's
    // short right needs code 5 on e1 (4) and code 3 on h1 (7). An empty square gives -1 and so
    // never matches.
    const struct {
        int bit, king, rook, king_code, rook_code;
    } rights[] = {{1, 4, 7, 5, 3}, {2, 4, 0, 5, 3}, {4, 60, 63, 13, 11}, {8, 60, 56, 13, 11}};
    for (const auto& right : rights) {
        if ((d.castling & right.bit) != 0 && (code_at(d, right.king) != right.king_code ||
                                              code_at(d, right.rook) != right.rook_code))
            return "a castling right without its king and rook in place";
    }
    if (d.en_passant != 64) {
        // The target lies behind a pawn of the side that just moved, on an empty square.
        const int target_rank = d.black_to_move ? 2 : 5;
        const int step = d.black_to_move ? 8 : -8;
        if (d.en_passant > 63 || d.en_passant / 8 != target_rank ||
            code_at(d, d.en_passant) != -1 || code_at(d, d.en_passant - step) != -1 ||
            code_at(d, d.en_passant + step) != (d.black_to_move ? 0 : 8))
            return "an en-passant square without the pawn that stepped past it";
    }
    // The engine's mode is a global, so it is set from each record before the checks are judged,
    // and it keeps that value after the return.
    knightmate_mode = d.knightmate ? 1 : 0;
    if (side_to_move_in_check(d, !d.black_to_move)) return "the side not to move is in check";
    // A side to move in check can be legal chess, but such positions are not accepted as records.
    if (side_to_move_in_check(d, d.black_to_move)) return "the side to move is in check";
    return nullptr;
}

// An empty list comes with the reason in error. Subfolders are not entered, and the extension must
// be exactly ".bin".
std::vector<std::string> data_files(const std::string& path, std::string& error) {
    std::vector<std::string> files;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
            if (entry.is_regular_file() && entry.path().extension() == ".bin")
                files.push_back(entry.path().string());
        }
        // A folder is listed in no fixed order; sorting makes the order repeatable.
        std::sort(files.begin(), files.end());
        if (files.empty()) error = path + ": no .bin files in the folder";
    } else if (std::filesystem::is_regular_file(path, ec)) {
        files.push_back(path);
    } else {
        error = path + ": no such file or folder";
    }
    return files;
}

// Records already in out are kept. A file of 100 bytes adds three records and sets tail to 4.
bool read_records(const std::string& file, std::vector<Record>& out, size_t& tail,
                  std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot be opened";
        return false;
    }
    in.seekg(0, std::ios::end);
    const auto size = static_cast<size_t>(in.tellg());
    in.seekg(0);
    // Only the whole records present now: a generator may be appending to the file.
    const size_t count = size / RECORD_BYTES;
    tail = size % RECORD_BYTES;
    const size_t first = out.size();
    out.resize(first + count);
    in.read(reinterpret_cast<char*>(out.data() + first),
            static_cast<std::streamsize>(count * RECORD_BYTES));
    if (!in) {
        // Takes back the space added for this file, so a failed read leaves out with the records
        // it had before.
        out.resize(first);
        error = file + ": read failed";
        return false;
    }
    return true;
}

}  // namespace train
