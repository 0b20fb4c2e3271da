// Tarvok chess engine.
// A line of moves written out, as the thinking lines show the principal variation.
#include "notation/line_text.h"

#include <cstring>

#include "movegen/attack_map.h"
#include "notation/move_output.h"
#include "notation/uci_move.h"
#include "position/make_move.h"

namespace {

// Calls write(move) for each move of line in the position it is played in, then takes them all
// back; both writers below walk the line this way.
template <typename F>
void walk_line(Position& pos, const Move* line, int length, F write) {
    const int start_ply = pos.ply;
    for (int i = 0; i < length; i++) {
        if (!write(line[i])) break;
        apply_move(pos, line[i]);
    }
    while (pos.ply > start_ply) retract_move(pos);
}

}  // namespace

void line_text(Position& pos, const Move* line, int length, bool uci, char* text) {
    char* p = text;
    walk_line(pos, line, length, [&](Move m) {
        char move[COORD_SIZE];
        if (uci)
            uci_move_text(pos, m, move);
        else
            coord_text(pos, m, move);
        for (const char* c = move; *c != '\0' && p < text + LINE_TEXT_SIZE - 2; c++) *p++ = *c;
        if (p < text + LINE_TEXT_SIZE - 1) *p++ = ' ';
        return true;
    });
    *p = '\0';
}

void line_san(Position& pos, const Move* line, int length, char* text, int size) {
    char* p = text;
    walk_line(pos, line, length, [&](Move m) {
        build_attack_maps(pos);  // san_text's generator reads them
        char move[SAN_SIZE];
        san_text(pos, m, move);
        const bool first = p == text;
        if (p + strlen(move) + (first ? 0 : 1) >= text + size) return false;
        if (!first) *p++ = ' ';
        for (const char* c = move; *c != '\0'; c++) *p++ = *c;
        return true;
    });
    *p = '\0';
}
