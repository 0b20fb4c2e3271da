// Tarvok chess engine.
// Fuzz target: any text as the command lines of a session, run line by line as the command loop
// runs them. Searches are kept shallow by the session's settings alone: after every line the
// depth limit is brought down to at most 2 and the time budget to a few milliseconds, a test
// search asked for more than 2 plies searches 2, and an analysis stops after 2 plies (the input
// is a memory stream, which the analysis cannot poll, so only its depth limit ends it).
//
// Even a one-ply search can take minutes where a set-up crowds pawns onto the seventh ranks
// among pieces to take, since the quiescence search tries every promotion and every capture that
// keeps material. Once an input has used INPUT_CPU_SECONDS of processor time, its searches are
// therefore cut the way a GUI's clock cuts them (search_aborted), so that the fuzzer keeps moving;
// an input that takes much longer all the same is a hang, and libFuzzer reports it.
//
// Once a line "uci" has switched the session to UCI, every go is bounded by a depth and a node
// count appended to it (the last of each counts), and a line answered with an error must leave
// the position as it was.
#include <signal.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "game/game.h"
#include "game/record.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/hash.h"
#include "search/search.h"
#include "search/think.h"
#include "ui/engine.h"
#include "ui/input.h"
#include "ui/prompt/board_display.h"
#include "ui/prompt/move_entry.h"
#include "ui/uci/uci.h"
#include "ui/xboard/analysis.h"

namespace {

constexpr int FUZZ_DEPTH = 2;
constexpr int32_t FUZZ_TIME_MS = 5;
constexpr int MAX_LINES = 256;
constexpr int INPUT_CPU_SECONDS = 3;
constexpr int FUZZ_UCI_NODES = 20000;

void cut_searches(int) { search_aborted = 1; }

// After the input's budget, every search running or started is cut within a millisecond.
void arm_watchdog() {
    itimerval t{};
    t.it_value.tv_sec = INPUT_CPU_SECONDS;
    t.it_interval.tv_usec = 1000;
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

void disarm_watchdog() {
    itimerval t{};
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

// The row that the loop would choose for the line's first word, or nullptr for no word.
const CommandEntry* command_row(const char* line) {
    char word[LINE_SIZE];
    if (sscanf(line, "%127s", word) != 1) return nullptr;
    return find_command(word);
}

// pgn writes only into the scratch directory: whatever file the line names becomes one there.
char scratch_dir[] = "/tmp/tarvok-fuzz-pgn-XXXXXX";

void confine_pgn(char* line) {
    const CommandEntry* row = command_row(line);
    if (row == nullptr || row->handler != cmd_pgn) return;
    char name[LINE_SIZE] = "", option[LINE_SIZE] = "";
    const int fields = sscanf(line, "%*s %127s %127s", name, option);
    if (fields < 1) return;
    snprintf(line, LINE_SIZE, "pgn %s/game.pgn%s%s", scratch_dir, fields == 2 ? " " : "",
             fields == 2 ? option : "");
}

bool first_word_is(const char* line, const char* word) {
    char first[LINE_SIZE];
    return sscanf(line, "%127s", first) == 1 && strcmp(first, word) == 0;
}

// One line in UCI mode: searches bounded, refused lines leave the position alone, and the
// current position's hash is recorded.
void run_uci_line(const char* line, const std::string& context) {
    const PositionSnapshot before = take_snapshot();
    char bounded[LINE_SIZE + 48];
    const bool go = first_word_is(line, "go");
    if (go) {
        snprintf(bounded, sizeof bounded, "%s depth %d nodes %d", line, FUZZ_DEPTH, FUZZ_UCI_NODES);
        line = bounded;
    }
    const std::string out = printed([&] { dispatch_line(line); });
    quit_requested = 0;
    if (first_word_is(line, "ucinewgame")) random_state = 12345;
    check_invariants("after a UCI line", context, true);
    if (out.rfind("info string error: ", 0) == 0) {
        check_unchanged(before, "a refused UCI line changed the position", context);
    }
    if (go && out.find("info string error: ") == std::string::npos &&
        out.find("bestmove ") == std::string::npos) {
        fuzz_fail("a go gave no bestmove", context);
    }
    if (hash_history[ply] != position_hash())
        fuzz_fail("the hash of the UCI position is not recorded", context);
}

// A test search deeper than the fuzzing depth becomes one of that depth.
void tame_test_depth(char* line) {
    const CommandEntry* row = command_row(line);
    int depth = 0;
    if (row != nullptr && row->handler == cmd_test && sscanf(line, "%*s%d", &depth) == 1 &&
        depth > FUZZ_DEPTH) {
        snprintf(line, LINE_SIZE, "test %d", FUZZ_DEPTH);
    }
}

void tame_settings() {
    if (game_limits.depth > FUZZ_DEPTH) game_limits.depth = FUZZ_DEPTH;
    if (game_limits.soft_ms > FUZZ_TIME_MS) game_limits.soft_ms = FUZZ_TIME_MS;
    analysis_depth = FUZZ_DEPTH;
}

// What the engine answers to a line it does not act on: the whole line at the prompt; under a
// GUI the protocol's answer to the first word.
std::string refusal(const char* line, const char* word) {
    if (!xboard_mode) return "no such move or command: " + std::string(line) + "\n";
    if (is_coordinate_word(word)) return "Illegal move: " + std::string(word) + "\n";
    if (strcmp(word, "draw") == 0) return "";
    return "Error (unknown command): " + std::string(word) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    if (mkdtemp(scratch_dir) == nullptr) abort();
    // The scratch directory goes when the fuzzer ends normally; a finding keeps it.
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_dir, ignored);
    });
    struct sigaction action {};
    action.sa_handler = cut_searches;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGVTALRM, &action, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz_reset(false);
    tame_settings();
    FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (input == nullptr) return 0;
    // A search that listens polls this stream, never the fuzzer's own standard input.
    input_attach(input);

    arm_watchdog();
    std::string context = "lines:\n";
    char line[LINE_SIZE];
    for (int n = 0; n < MAX_LINES && read_line(line, input) >= 0; n++) {
        if (!uci_mode) {
            tame_test_depth(line);
            confine_pgn(line);
        }
        context += line;
        context += '\n';
        if (int(strlen(line)) >= LINE_SIZE) fuzz_fail("read_line stored more than a line", context);
        if (uci_mode) {
            run_uci_line(line, context);
            continue;
        }

        const PositionSnapshot before = take_snapshot();
        const CommandEntry* row = command_row(line);
        // A line that is no command and no move, or a move past the game's limit, changes nothing.
        bool must_not_change = false;
        Move typed = 0;
        char word[LINE_SIZE] = "";
        sscanf(line, "%127s", word);
        const bool analysing = analysis_mode != 0;
        if (row != nullptr && row->name == nullptr) {
            int consumed = 0;
            if (strcmp(word, "remove") != 0) {
                typed = is_protocol_word(line) ? 0 : read_move(line, consumed);
                check_unchanged(before, "read_move changed the position", context);
                if (typed != 0 && !is_legal_move(typed))
                    fuzz_fail("read_move returned an illegal move", context);
                must_not_change = typed == 0 || ply >= GAME_PLY_LIMIT;
            }
        } else if (row != nullptr && row->handler == cmd_undo) {
            must_not_change = undo_top == 0;
        } else if (row != nullptr && (row->handler == cmd_board || row->handler == cmd_moves ||
                                      row->handler == cmd_pgn)) {
            // Showing and saving the game leave it alone.
            must_not_change = true;
        }

        const std::string out = printed([&] { dispatch_line(line); });
        quit_requested = 0;
        // new seeds the generator from the clock; a fixed seed keeps a run repeatable.
        if (row != nullptr && row->handler == cmd_new) random_state = 12345;
        tame_settings();

        check_invariants("after a command line", context, true);
        if (must_not_change) {
            check_unchanged(before, "a refused line changed the position", context);
            const std::string cannot = "cannot undo move\n";
            if (row->handler == cmd_undo &&
                (analysing ? out.compare(0, cannot.size(), cannot) != 0 : out != cannot))
                fuzz_fail("undo with nothing to undo said something else", context);
            // A legal move refused here meets the game's ply limit. In analysis the new
            // analysis's thinking lines follow the answer.
            std::string answer = refusal(line, word);
            if (typed != 0 && !(xboard_mode && is_coordinate_word(word)))
                answer = "error: the game has reached its limit of 1000 plies\n";
            const bool answered =
                analysing ? out.compare(0, answer.size(), answer) == 0 : out == answer;
            if (row->name == nullptr && !answered)
                fuzz_fail("a refused move said something else", context);
        }
        if (typed != 0 && !must_not_change && ply <= before.ply)
            fuzz_fail("a legal move typed was not played", context);
        if (computer_plays[ply & 1]) fuzz_fail("the computer was left on move", context);
        if (game_limits.open_ended || search_poll_hook != nullptr)
            fuzz_fail("an analysis left its search settings behind", context);

        if (row != nullptr && row->handler == cmd_fen && out.rfind("fen error\n", 0) == 0)
            check_unchanged(before, "a failed set-up changed the position", context);
        if (!record_intact()) fuzz_fail("the game record lost track of the game", context);
        if (hash_history[ply] != position_hash())
            fuzz_fail("the hash of the current position is not recorded", context);
    }
    disarm_watchdog();
    input_attach(stdin);
    fclose(input);
    return 0;
}
