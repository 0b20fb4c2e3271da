// Tarvok chess engine.
// The talking prompt's answers to a move it does not play.
#include "ui/prompt/refusal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "game/game.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "ui/prompt/friendly.h"

namespace {

constexpr char SIDE_NAMES[2][6] = {"White", "Black"};

// The upper-case kind of a piece code (K, Q, R, B, N, P), 0 for an empty square.
char kind_letter(int piece) {
    if (piece == EMPTY) return '\0';
    return static_cast<char>(toupper(uint8_t(PIECE_LETTERS[piece])));
}

// A piece's name by its letter; in Knightmate the knight's letter is the commoner's.
const char* piece_name(char letter) {
    switch (letter) {
        case 'K':
            return "king";
        case 'Q':
            return "queen";
        case 'R':
            return "rook";
        case 'B':
            return "bishop";
        case 'N':
            return knightmate_mode ? "commoner" : "knight";
        default:
            return "pawn";
    }
}

bool is_pawn(int piece) { return piece == WHITE_PAWN || piece == BLACK_PAWN; }

int sign(int x) { return (x > 0) - (x < 0); }

// The piece on from attacks target on cells (a board's 64 squares), by the rules of the variant
// played.
bool attacks(const uint8_t* cells, Square from, Square target) {
    const int piece = cells[from];
    const int df = square_file(target) - square_file(from);
    const int dr = square_rank(target) - square_rank(from);
    if (piece == EMPTY || (df == 0 && dr == 0)) return false;
    const bool step = abs(df) <= 1 && abs(dr) <= 1;
    const bool jump = (abs(df) == 1 && abs(dr) == 2) || (abs(df) == 2 && abs(dr) == 1);
    bool line = false;
    switch (kind_letter(piece)) {
        case 'K':
            return knightmate_mode ? jump : step;
        case 'N':
            return knightmate_mode ? step : jump;
        case 'P':
            return abs(df) == 1 && dr == (is_white_piece(piece) ? 1 : -1);
        case 'B':
            line = abs(df) == abs(dr);
            break;
        case 'R':
            line = df == 0 || dr == 0;
            break;
        default:
            line = df == 0 || dr == 0 || abs(df) == abs(dr);
            break;
    }
    if (!line) return false;
    // Every square between them empty.
    const int step_square = sign(df) * 8 + sign(dr);
    for (Square s = from + step_square; s != target; s += step_square) {
        if (cells[s] != EMPTY) return false;
    }
    return true;
}

// "the queen on e5", or "the queen on e5 and the knight on f3": the pieces of side that attack
// target on cells (the board when not given). Empty when none does.
void attackers_text(Square target, int side, char* text, size_t size,
                    const uint8_t* cells = game_position.board) {
    text[0] = '\0';
    size_t used = 0;
    for (Square s = 0; s < 64; s++) {
        const int piece = cells[s];
        if (piece == EMPTY || is_white_piece(piece) != (side == 0) || !attacks(cells, s, target))
            continue;
        used += size_t(snprintf(text + used, size - used, "%sthe %s on %c%c",
                                used == 0 ? "" : " and ", piece_name(kind_letter(piece)),
                                'a' + square_file(s), '1' + square_rank(s)));
        if (used >= size) break;
    }
}

Square king_square(const uint8_t* cells, int side) {
    for (Square s = 0; s < 64; s++) {
        if (cells[s] == (side == 0 ? WHITE_KING : BLACK_KING)) return s;
    }
    return -1;
}

// The squares after m, worked out on a copy: the position itself is the game's to change. Castling
// and promotions need no more than the move of the piece for the question asked of it here,
// which attacks the mover's king.
void squares_after(Move m, uint8_t* cells) {
    memcpy(cells, game_position.board, 64);
    const Square from = move_from(m), to = move_to(m);
    if (is_pawn(cells[from]) && square_file(from) != square_file(to) && cells[to] == EMPTY)
        cells[square_file(to) * 8 + square_rank(from)] = EMPTY;  // en passant
    cells[to] = cells[from];
    cells[from] = EMPTY;
}

// The move as written: its text without leading blanks and trailing marks.
struct Written {
    char text[32];
};
Written written_text(const char* line, int consumed) {
    const char* begin = line;
    while (isspace(uint8_t(*begin))) begin++;
    const char* end = line + consumed;
    while (end > begin && strchr(" \t+#!?", end[-1]) != nullptr) end--;
    Written w{};
    snprintf(w.text, sizeof w.text, "%.*s", int(end - begin) < 31 ? int(end - begin) : 31, begin);
    return w;
}

// The moves of the position that fit what was written, legal or not, by the reader's rule: with
// no piece letter, pawn moves first.
MoveMatches find_candidates(const MoveText& t) {
    MoveMatches all;
    move_text_matches(game_position, t, all);
    if (t.piece) return all;
    MoveMatches pawns;
    for (int i = 0; i < all.legal_count; i++) {
        if (is_pawn(game_position.board[move_from(all.legal[i])]))
            pawns.legal[pawns.legal_count++] = all.legal[i];
    }
    for (int i = 0; i < all.illegal_count; i++) {
        if (is_pawn(game_position.board[move_from(all.illegal[i])]))
            pawns.illegal[pawns.illegal_count++] = all.illegal[i];
    }
    return pawns.legal_count + pawns.illegal_count > 0 ? pawns : all;
}

// Why castling is refused, when it has no legal move.
void explain_castling(const MoveText& t) {
    const int side = game_position.side_to_move();
    const bool kingside = t.to_file == 'g';
    const char* wing = kingside ? "kingside" : "queenside";
    const int back = side == 0 ? 0 : 7;
    const Square king_home = 4 * 8 + back, rook_home = (kingside ? 7 : 0) * 8 + back;
    const uint8_t right = side == 0 ? (kingside ? WHITE_KINGSIDE : WHITE_QUEENSIDE)
                                    : (kingside ? BLACK_KINGSIDE : BLACK_QUEENSIDE);
    const int own_king = side == 0 ? WHITE_KING : BLACK_KING;
    const int own_rook = side == 0 ? WHITE_ROOK : BLACK_ROOK;
    if ((game_position.board[CELL_CASTLING] & right) == 0) {
        printf("%s may no longer castle %s: ", SIDE_NAMES[side], wing);
        if (game_position.board[king_home] != own_king)
            printf("the king has left e%d", back + 1);
        else if (game_position.board[rook_home] != own_rook)
            printf("the rook has left %c%d", kingside ? 'h' : 'a', back + 1);
        else
            printf("the king or that rook has moved");
        printf("\n");
        return;
    }
    char by[160];
    if (in_check_now()) {
        attackers_text(king_home, side ^ 1, by, sizeof by);
        printf("%s is in check from %s, and castling is no way out of check\n", SIDE_NAMES[side],
               by);
        return;
    }
    // The squares between king and rook, then those the king passes and lands on.
    for (int file = kingside ? 5 : 1; file <= (kingside ? 6 : 3); file++) {
        const Square s = file * 8 + back;
        if (game_position.board[s] != EMPTY) {
            printf("%s cannot castle %s: the %s on %c%d is in the way\n", SIDE_NAMES[side], wing,
                   piece_name(kind_letter(game_position.board[s])), 'a' + file, back + 1);
            return;
        }
    }
    for (int file : {kingside ? 5 : 3, kingside ? 6 : 2}) {
        const Square s = file * 8 + back;
        attackers_text(s, side ^ 1, by, sizeof by);
        if (by[0] != '\0') {
            const bool passes = file == 5 || file == 3;
            printf("%s cannot castle %s: the king would %s %c%d, which %s attacks\n",
                   SIDE_NAMES[side], wing, passes ? "pass" : "land on", 'a' + file, back + 1, by);
            return;
        }
    }
}

// A legal move in SAN, with its mark.
void san_of(Move m, char* text) {
    build_attack_maps(game_position);
    san_text(game_position, m, text);
}

}  // namespace

bool friendly_holds_move(const char* line, Move m) {
    if (!friendly_active()) return false;
    const MoveText t = read_move_text(line);
    if (t.piece || t.castling || (t.from_file && t.from_rank) ||
        is_pawn(game_position.board[move_from(m)]))
        return false;
    const Written w = written_text(line, t.consumed);
    // Whether a pawn could make the move written but for the king.
    MoveMatches matches;
    move_text_matches(game_position, t, matches);
    bool pinned_pawn = false;
    for (int i = 0; i < matches.illegal_count; i++) {
        if (is_pawn(game_position.board[move_from(matches.illegal[i])])) pinned_pawn = true;
    }
    char san[SAN_SIZE];
    san_of(m, san);
    const char* name = piece_name(kind_letter(game_position.board[move_from(m)]));
    if (pinned_pawn) {
        printf("%s: a pawn move there would leave the king in check; type %s to play the %s\n",
               w.text, san, name);
    } else if (!t.from_file && !t.from_rank && t.to_file && t.to_rank) {
        printf("%s: no pawn can go to %c%c; type %s to play the %s\n", w.text, t.to_file, t.to_rank,
               san, name);
    } else {
        printf("%s: no pawn can play %s; type %s to play the %s\n", w.text, w.text, san, name);
    }
    return true;
}

void friendly_explain_refusal(const char* line) {
    if (!friendly_active() || game_status() != GAME_ON) return;
    const MoveText t = read_move_text(line);
    // Only a line whose first word was read whole as a move.
    if (t.empty() || (line[t.consumed] != '\0' && !isspace(uint8_t(line[t.consumed])))) return;
    const Written w = written_text(line, t.consumed);
    const MoveMatches c = find_candidates(t);
    const int side = game_position.side_to_move();
    char by[160];

    if (c.legal_count >= 2) {
        // A promotion without its piece: the same pawn's four moves.
        bool one_pawn_promoting = true;
        for (int i = 0; i < c.legal_count; i++) {
            const Move m = c.legal[i];
            if (!is_pawn(game_position.board[move_from(m)]) || (move_to(m) & 7) % 7 != 0 ||
                (m & 0xFFF) != (c.legal[0] & 0xFFF))
                one_pawn_promoting = false;
        }
        if (one_pawn_promoting) {
            printf("%s needs the piece the pawn becomes:", w.text);
        } else {
            printf("%s is ambiguous: it may be", w.text);
        }
        for (int i = 0; i < c.legal_count; i++) {
            char san[SAN_SIZE];
            san_of(c.legal[i], san);
            printf("%s %s", i == 0 ? "" : i + 1 == c.legal_count ? " or" : ",", san);
        }
        printf("\n");
        return;
    }
    if (c.legal_count == 1) return;  // the reader took it; nothing to explain
    if (t.castling) {
        explain_castling(t);
        return;
    }
    if (c.illegal_count > 0) {
        const Square king = king_square(game_position.board, side);
        if (in_check_now() && king >= 0) {
            attackers_text(king, side ^ 1, by, sizeof by);
            printf("%s is in check from %s, and %s does not end it\n", SIDE_NAMES[side], by,
                   w.text);
            return;
        }
        const Move m = c.illegal[0];
        const bool king_moves =
            game_position.board[move_from(m)] == (side == 0 ? WHITE_KING : BLACK_KING);
        uint8_t after[64];
        squares_after(m, after);
        const Square moved_king = king_square(after, side);
        by[0] = '\0';
        if (moved_king >= 0) attackers_text(moved_king, side ^ 1, by, sizeof by, after);
        printf("%s would %s the king in check%s%s\n", w.text, king_moves ? "put" : "leave",
               by[0] != '\0' ? " from " : "", by);
        return;
    }
    if (knightmate_mode && (t.piece == 'K' || t.piece == 'N')) {
        printf(
            "in Knightmate K is the royal piece and jumps like a knight; N is the commoner, "
            "which steps like a king and is not royal\n");
        return;
    }
    if (!t.piece && !t.from_file && !t.from_rank && t.to_file && t.to_rank) {
        printf("no pawn can go to %c%c\n", t.to_file, t.to_rank);
    } else if (t.piece && t.to_file && t.to_rank) {
        bool has_piece = false;
        for (Square s = 0; s < 64; s++) {
            if (game_position.board[s] != EMPTY &&
                is_white_piece(game_position.board[s]) == (side == 0) &&
                kind_letter(game_position.board[s]) == t.piece)
                has_piece = true;
        }
        if (!has_piece)
            printf("%s has no %s\n", SIDE_NAMES[side], piece_name(t.piece));
        else
            printf("no %s of %s's can go to %c%c\n", piece_name(t.piece), SIDE_NAMES[side],
                   t.to_file, t.to_rank);
    }
}
