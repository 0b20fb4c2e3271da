// Tarvok chess engine.
// The talking prompt's view of a search: one readable line that follows the thinking, and Ctrl-C
// to make the computer move now.
#include "ui/prompt/thinking.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "notation/line_text.h"
#include "search/result.h"
#include "search/search.h"
#include "search/think.h"
#include "ui/prompt/friendly.h"
#include "ui/session.h"
#include "ui/text_output.h"

namespace {

// What Ctrl-C does now: nothing beyond the specified handler, a word at the waiting prompt, or
// the end of the running search. Lock-free atomics, so the handler may touch them.
enum InterruptMode : int { INTERRUPT_NONE, INTERRUPT_WAITING, INTERRUPT_SEARCH };
std::atomic<int> interrupt_mode{INTERRUPT_NONE};
std::atomic<bool> search_interrupted{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr char WAITING_NOTE[] =
    "\nCtrl-C does not leave the program: type quit, or press Ctrl-D\ntarvo> ";

// The readable line's length on the screen, while it stays open for the next iteration.
int open_length;

void stop_on_interrupt() {
    if (search_interrupted.load()) search_aborted = 1;
}

// The columns the line may fill without wrapping, which would break its update in place.
int line_width() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col - 1;
    return 79;
}

// The score in pawns, or the mate, for the side it is shown for.
void score_text(int score, bool for_root, const char* whom, char* text, size_t size) {
    if (score > -MATE_ZONE || score < MATE_ZONE) {
        const bool root_wins = score > 0;
        const int moves = root_wins ? MATE_SCORE - score + 1 : MATE_SCORE + score + 1;
        snprintf(text, size, "mate in %d %s %s", moves, root_wins == for_root ? "for" : "against",
                 whom);
        return;
    }
    const int shown = for_root ? score : -score;
    snprintf(text, size, "%c%d.%02d for %s", shown < 0 ? '-' : '+', abs(shown) / 100,
             abs(shown) % 100, whom);
}

// "depth 6, +0.35 for you, 1.2 s: e5 Nf3 Nc6": the score from the person's side when the computer
// plays the other one, else from White's.
void report_readably(const IterationReport& report) {
    if (report.multipv > 1) return;
    const int person = friendly_person_side();
    const bool one_side = session.computer_plays[0] != session.computer_plays[1];
    const int viewer = one_side ? person : 0;
    char score[64];
    score_text(report.score, game_position.side_to_move() == viewer, one_side ? "you" : "White",
               score, sizeof score);
    char head[128];
    const int64_t tenths = report.elapsed_ms / 100;
    const int head_length =
        snprintf(head, sizeof head, "depth %d, %s, %lld.%lld s:", report.depth, score,
                 static_cast<long long>(tenths / 10), static_cast<long long>(tenths % 10));
    Move line[PV_STACK_SIZE];
    int length = report_line(game_position, report, line, PV_STACK_SIZE);
    // A first iteration may leave no line; its move stands for it.
    if (length == 0 && report.best_move != 0) line[length++] = report.best_move;
    char moves[LINE_TEXT_SIZE];
    const int room = line_width() - head_length - 1;
    moves[0] = '\0';
    if (room > 1)
        line_san(game_position, line, length, moves,
                 room + 1 < LINE_TEXT_SIZE ? room + 1 : LINE_TEXT_SIZE);
    const int shown = head_length + (moves[0] != '\0' ? 1 + int(strlen(moves)) : 0);
    if (!isatty(STDOUT_FILENO)) {
        // On a pipe (Friendly=on) each iteration has a line of its own.
        printf("%s%s%s\n", head, moves[0] != '\0' ? " " : "", moves);
        return;
    }
    // At a terminal the line is rewritten in place; blanks cover a longer line before it.
    printf("\r%s%s%s%*s", head, moves[0] != '\0' ? " " : "", moves,
           open_length > shown ? open_length - shown : 0, "");
    if (shown > open_length) open_length = shown;
}

}  // namespace

void friendly_search_limits(SearchLimits& limits) {
    if (!friendly_active()) return;
    if (!session.post_chosen && limits.report != nullptr) limits.report = report_readably;
    limits.poll = stop_on_interrupt;
    open_length = 0;
    search_interrupted.store(false);
    interrupt_mode.store(INTERRUPT_SEARCH);
}

void friendly_search_done(bool playing) {
    if (interrupt_mode.load() != INTERRUPT_SEARCH) return;
    interrupt_mode.store(INTERRUPT_NONE);
    if (open_length > 0) printf("\n");
    open_length = 0;
    if (search_interrupted.exchange(false)) {
        printf(playing ? "stopped by Ctrl-C: the computer plays the best move it has found\n"
                       : "stopped by Ctrl-C\n");
    }
}

void friendly_waiting(bool waiting) {
    interrupt_mode.store(waiting && friendly_active() ? INTERRUPT_WAITING : INTERRUPT_NONE);
}

void friendly_interrupt() {
    switch (interrupt_mode.load()) {
        case INTERRUPT_WAITING: {
            // write, not stdio: the handler may have cut into a printf.
            const ssize_t written = write(STDOUT_FILENO, WAITING_NOTE, sizeof WAITING_NOTE - 1);
            (void)written;
            break;
        }
        case INTERRUPT_SEARCH:
            search_interrupted.store(true);
            break;
        default:
            break;
    }
}
