// Tarvok chess engine.
// A line of moves written out, as the thinking lines show the principal variation.
#include "notation/line_text.h"

#include <cstring>

#include "movegen/attack_map.h"
#include "notation/move_output.h"
#include "notation/uci_move.h"
#include "position/make_move.h"

void line_text(const Move* line, int length, bool uci, char* text) {
    char* p = text;
    const int start_ply = ply;
    for (int i = 0; i < length; i++) {
        char move[COORD_SIZE];
        if (uci)
            uci_move_text(line[i], move);
        else
            coord_text(line[i], move);
        for (const char* c = move; *c != '\0' && p < text + LINE_TEXT_SIZE - 2; c++) *p++ = *c;
        if (p < text + LINE_TEXT_SIZE - 1) *p++ = ' ';
        apply_move(line[i]);
    }
    *p = '\0';
    while (ply > start_ply) retract_move();
}

void line_san(const Move* line, int length, char* text, int size) {
    char* p = text;
    const int start_ply = ply;
    for (int i = 0; i < length; i++) {
        build_attack_maps();  // san_text's generator reads them
        char move[SAN_SIZE];
        san_text(line[i], move);
        const int needed = int(strlen(move)) + (i > 0 ? 1 : 0);
        if (p + needed >= text + size) break;
        if (i > 0) *p++ = ' ';
        for (const char* c = move; *c != '\0'; c++) *p++ = *c;
        apply_move(line[i]);
    }
    *p = '\0';
    while (ply > start_ply) retract_move();
}
