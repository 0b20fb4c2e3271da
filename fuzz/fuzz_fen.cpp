// Tarvok chess engine.
// Fuzz target: any text as a FEN set-up, then every move of the resulting position generated,
// listed, written in SAN, read back, played and taken back, with the replies to each played too.
// The set-up and every position after one move are also held to the slow reference computations.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/game.h"
#include "movegen/attack_map.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "position/fen.h"
#include "position/hash.h"
#include "position/make_move.h"
#include "ui/prompt/move_entry.h"
#include "ui/text_output.h"

namespace {

std::vector<Move> generated_moves() {
    build_attack_maps(game_position);
    const int base = game_position.move_top;
    gen_moves(game_position, 0);
    std::vector<Move> moves;
    for (int i = base; i < game_position.move_top; i++)
        moves.push_back(game_position.move_stack[i].move);
    game_position.move_top = base;
    return moves;
}

// SAN names a legal move uniquely as long as castling is what it is in a game: one king of the
// side, on its square whenever the side holds a right. A set-up keeps a right only with the king
// there, but it may give a side several kings, and then two moves can share one text.
bool castling_as_in_a_game() {
    const int side = game_position.ply & 1;
    const int own_king = side ? BLACK_KING : WHITE_KING;
    int kings = 0;
    for (int s = 0; s < 64; s++) kings += game_position.board[s] == own_king;
    const uint8_t rights =
        game_position.board[CELL_CASTLING] &
        (side ? BLACK_KINGSIDE | BLACK_QUEENSIDE : WHITE_KINGSIDE | WHITE_QUEENSIDE);
    return kings <= 1 && (rights == 0 || game_position.board[side ? 39 : 32] == own_king);
}

// In Knightmate, castling also reads like a royal jump to the same file.
bool san_must_read_back(Move m) {
    if (!castling_as_in_a_game()) return false;
    const int from_to = m & 0xFFF;
    const bool castling_squares =
        from_to == (CASTLE_WHITE_KINGSIDE & 0xFFF) || from_to == (CASTLE_WHITE_QUEENSIDE & 0xFFF) ||
        from_to == (CASTLE_BLACK_KINGSIDE & 0xFFF) || from_to == (CASTLE_BLACK_QUEENSIDE & 0xFFF);
    return !(castling_squares && knightmate_mode);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // NUL-terminated
    const std::string context = "fen text: \"" + text + "\"";

    fuzz_reset(control & 1);
    // A game under way, so that a failed set-up can be seen to keep its history.
    if (control & 2) move_entry("e4");
    const PositionSnapshot before = take_snapshot(game_position);
    const std::vector<uint32_t> hashes_before(game_position.hash_history,
                                              game_position.hash_history + HASH_HISTORY_SIZE);

    bool ok = false;
    const std::string message = printed([&] { ok = board_from_fen(game_position, text.c_str()); });
    check_invariants("after board_from_fen", context, true);
    if (!message.empty()) fuzz_fail("a set-up printed something", context);
    if (!ok) {
        check_unchanged(before, "a failed set-up changed the position", context);
        check_reference("after a failed board_from_fen", context);
        if (std::vector<uint32_t>(game_position.hash_history,
                                  game_position.hash_history + HASH_HISTORY_SIZE) != hashes_before)
            fuzz_fail("a failed set-up changed the hash history", context);
        if (fen_failure.at < 1 || fen_failure.at > int(text.size()) + 1 ||
            fen_failure.reason[0] == '\0')
            fuzz_fail("a failed set-up named no place or reason", context);
        return 0;
    }
    if (game_position.undo_top != 0 || game_position.move_top != 0 ||
        (game_position.ply != 0 && game_position.ply != 1) ||
        game_position.board[CELL_LAST_IRREVERSIBLE] != game_position.ply)
        fuzz_fail("a set-up left its stacks or ply wrong", context);
    if (game_position.hash_history[game_position.ply] != position_hash(game_position))
        fuzz_fail("a set-up recorded the wrong hash", context);

    check_reference("after board_from_fen", context);
    const PositionSnapshot start = take_snapshot(game_position);
    const std::vector<Move> moves = generated_moves();
    check_unchanged(start, "gen_moves changed the position", context);

    int legal = 0;
    for (const Move m : moves) {
        const std::string move_context = context + " move " + std::to_string(m);
        const bool illegal = leaves_king_attacked(game_position, m) != 0;
        check_unchanged(start, "leaves_king_attacked changed the position", move_context);
        if (!illegal) {
            legal++;
            const std::string san = printed([&] { write_move_san(m); });
            check_unchanged(start, "write_move_san changed the position", move_context + " " + san);
            if (san_must_read_back(m)) {
                int consumed = -1;
                const Move back = read_move(game_position, san.c_str(), consumed);
                check_unchanged(start, "read_move changed the position", move_context + " " + san);
                if (back != m || consumed != int(san.size()))
                    fuzz_fail("SAN does not read back as its move", move_context + " " + san);
            }
            if (!is_legal_move(game_position, m))
                fuzz_fail("is_legal_move refuses a legal move", move_context);
        }

        apply_move(game_position, m);
        check_invariants("after apply_move", move_context, false);
        check_reference("after apply_move", move_context);
        const PositionSnapshot after = take_snapshot(game_position);
        for (const Move reply : generated_moves()) {
            apply_move(game_position, reply);
            check_invariants("after a reply", move_context + " reply " + std::to_string(reply),
                             false);
            retract_move(game_position);
            check_unchanged(after, "a reply did not take back",
                            move_context + " reply " + std::to_string(reply));
        }
        retract_move(game_position);
        check_unchanged(start, "apply and retract did not restore the position", move_context);
    }

    const std::string listing = printed([] { list_moves("ls"); });
    check_unchanged(start, "list_moves changed the position", context);
    const std::string last = "\n" + std::to_string(legal) + (legal == 1 ? " move\n" : " moves\n");
    const bool counted = listing.size() >= last.size() &&
                         listing.compare(listing.size() - last.size(), last.size(), last) == 0;
    if (!counted || std::count(listing.begin(), listing.end(), '\n') != legal + 2)
        fuzz_fail(
            ("the listing does not show the " + std::to_string(legal) + " legal moves").c_str(),
            context);
    check_invariants("at the end", context, true);
    return 0;
}
