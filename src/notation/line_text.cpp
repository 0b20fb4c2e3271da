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
void walk_line(const Move* line, int length, F write) {
    const int start_ply = ply;
    for (int i = 0; i < length; i++) {
        if (!write(line[i])) break;
        apply_move(the_position, line[i]);
    }
    while (ply > start_ply) retract_move(the_position);
}

}  // namespace

void line_text(const Move* line, int length, bool uci, char* text) {
    char* p = text;
    walk_line(line, length, [&](Move m) {
        char move[COORD_SIZE];
        if (uci)
            uci_move_text(m, move);
        else
            coord_text(m, move);
        for (const char* c = move; *c != '\0' && p < text + LINE_TEXT_SIZE - 2; c++) *p++ = *c;
        if (p < text + LINE_TEXT_SIZE - 1) *p++ = ' ';
        return true;
    });
    *p = '\0';
}

void line_san(const Move* line, int length, char* text, int size) {
    char* p = text;
    walk_line(line, length, [&](Move m) {
        build_attack_maps(the_position);  // san_text's generator reads them
        char move[SAN_SIZE];
        san_text(m, move);
        const bool first = p == text;
        if (p + strlen(move) + (first ? 0 : 1) >= text + size) return false;
        if (!first) *p++ = ' ';
        for (const char* c = move; *c != '\0'; c++) *p++ = *c;
        return true;
    });
    *p = '\0';
}
