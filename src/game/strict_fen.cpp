// Tarvok chess engine.
// The strict check of a FEN as UCI GUIs write it, field by field.
#include "game/strict_fen.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "notation/move_output.h"
#include "position/board.h"

namespace {

// Checks FEN fields one at a time and, when all pass, writes the first four back in a uniform
// form. The placement check runs first, because it fills the squares array from which the castling
// and en-passant checks decide whether a claim still holds. Malformed text fails with reason
// pointing at a fixed message, while a well-formed castling right or en-passant square that the
// pieces do not bear out is silently dropped. Squares are numbered file * 8 + rank, so e4 is 4 * 8
// + 3 = 35.
constexpr const char* BAD_RANKS = "each of the eight ranks must describe eight squares";

// The placement: eight ranks of eight squares, one king a side, no pawn on the first or last
// rank. Fills squares and writes the placement with the commoner's M as the knight's letter.
bool check_placement(const char* field, uint8_t squares[64], char* placement, int size,
                     const char*& reason) {
    int n = 0, rank = 7, file = 0, kings[2] = {0, 0};
    for (const char* p = field; *p != '\0'; p++) {
        const char c = as_knight_letter(*p);
        if (c == '/') {
            // A slash is accepted only after a full rank and while another rank is left below, so
            // rank cannot drop under 0.
            if (file != 8 || rank == 0) {
                reason = BAD_RANKS;
                return false;
            }
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else if (c != '-' && strchr(PIECE_LETTERS, c) != nullptr) {
            // A ninth piece is not stored, since file 8 would index past the array; file still
            // goes up, and the test below refuses the rank.
            if (file < 8) {
                const int code = int(strchr(PIECE_LETTERS, c) - PIECE_LETTERS);
                squares[file * 8 + rank] = uint8_t(code);
                if (code == WHITE_KING) kings[0]++;
                if (code == BLACK_KING) kings[1]++;
                if ((code == WHITE_PAWN || code == BLACK_PAWN) && (rank == 0 || rank == 7)) {
                    reason = "a pawn stands on the first or last rank";
                    return false;
                }
            }
            file++;
        } else {
            reason = "unknown character in the placement";
            return false;
        }
        // Tested before the write, so that the terminator has room too.
        if (file > 8 || n >= size - 1) {
            reason = BAD_RANKS;
            return false;
        }
        placement[n++] = c;
    }
    placement[n] = '\0';
    if (rank != 0 || file != 8) {
        reason = BAD_RANKS;
        return false;
    }
    if (kings[0] != 1 || kings[1] != 1) {
        reason = "each side needs exactly one king";
        return false;
    }
    return true;
}

// The castling rights that count: a right only while its king and rook stand where they started.
bool check_castling(const char* field, const uint8_t squares[64], char castling[5],
                    const char*& reason) {
    castling[0] = '\0';
    if (strcmp(field, "-") == 0) return true;
    int k = 0;
    for (const char* p = field; *p != '\0'; p++) {
        const char* at = strchr("KQkq", *p);
        // k counts the rights kept so far; four of them and the terminator fill castling exactly.
        if (at == nullptr || k >= 4) {
            reason = "the castling field takes K, Q, k, q or -";
            return false;
        }
        const bool white_right = *p == 'K' || *p == 'Q';
        const int king_square = white_right ? SQ_E1 : SQ_E8;
        const int rook_square = (*p == 'K' ? SQ_H1 : *p == 'Q' ? SQ_A1 : *p == 'k' ? SQ_H8 : SQ_A8);
        const int king = white_right ? WHITE_KING : BLACK_KING;
        const int rook = white_right ? WHITE_ROOK : BLACK_ROOK;
        // With the h1 rook gone "KQkq" comes out as "Qkq", and with the white king off e1 as "kq".
        if (squares[king_square] == king && squares[rook_square] == rook) castling[k++] = *p;
        castling[k] = '\0';
    }
    return true;
}

// The en-passant square, kept only when the pawn that just stepped twice is there.
bool check_en_passant(const char* field, bool black, const uint8_t squares[64], char en_passant[3],
                      const char*& reason) {
    en_passant[0] = '\0';
    if (strcmp(field, "-") == 0) return true;
    // The length test comes first, so field[1] exists when it is read. Black to move can only take
    // a white pawn that passed over rank 3, white a black one that passed over rank 6.
    if (strlen(field) != 2 || field[0] < 'a' || field[0] > 'h' || field[1] != (black ? '3' : '6')) {
        reason = "bad en-passant square";
        return false;
    }
    // For "e3" with black to move this is 4 * 8 + 3 = 35, the pawn's square e4.
    const int pawn_square = (field[0] - 'a') * 8 + (black ? 3 : 4);
    if (squares[pawn_square] == (black ? WHITE_PAWN : BLACK_PAWN)) {
        en_passant[0] = field[0];
        en_passant[1] = field[1];
        en_passant[2] = '\0';
    }
    return true;
}

bool is_number(const char* field) {
    for (const char* p = field; *p != '\0'; p++) {
        // The cast matters: isdigit is undefined for a negative char.
        if (!isdigit(uint8_t(*p))) return false;
    }
    return true;
}

}  // namespace

bool normalise_fen(const char* const* fields, int count, char* out, int size, const char*& reason) {
    if (count < 2) {
        reason = "a FEN needs at least the placement and the side to move";
        return false;
    }
    char placement[80];
    uint8_t squares[64] = {};
    if (!check_placement(fields[0], squares, placement, int(sizeof placement), reason))
        return false;
    if (strcmp(fields[1], "w") != 0 && strcmp(fields[1], "b") != 0) {
        reason = "the side to move must be w or b";
        return false;
    }
    const bool black = fields[1][0] == 'b';
    char castling[5] = "", en_passant[3] = "";
    if (count >= 3 && !check_castling(fields[2], squares, castling, reason)) return false;
    if (count >= 4 && !check_en_passant(fields[3], black, squares, en_passant, reason))
        return false;
    for (int i = 4; i < count; i++) {
        if (!is_number(fields[i])) {
            reason = "the move counters must be numbers";
            return false;
        }
    }
    // out is written only here, so a refused FEN leaves it as it was; fields not given become "-".
    snprintf(out, size_t(size), "%s %s %s %s", placement, fields[1], castling[0] ? castling : "-",
             en_passant[0] ? en_passant : "-");
    return true;
}
