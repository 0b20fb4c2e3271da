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
// Built as fuzz_commands_modern, every session starts with the modern search chosen on four
// threads, and its searches are bounded the same way: the depth limit holds under a clock too, the
// clock and the time per move are cut to a fraction of a second, and a search without either stops
// at a node count.
//
// Once a line "uci" has switched the session to UCI, every go is bounded by a depth and a node
// count appended to it (the last of each counts), and a line answered with an error must leave
// the position as it was. The rest of the input then comes through a file descriptor, as a GUI's
// lines do: a search polls it and finds every later line already there, as if all were sent at
// once, so stop, isready and the rest meet running searches. Every go must answer with exactly one
// bestmove, legal in its position, and no search may wait for a stop that was sent.
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/game.h"
#include "game/record.h"
#include "game/settings.h"
#include "movegen/movegen.h"
#include "notation/move_input.h"
#include "notation/move_output.h"
#include "notation/read_line.h"
#include "position/hash.h"
#include "search/options.h"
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
#ifdef TARVOK_FUZZ_MODERN
constexpr int64_t FUZZ_CLOCK_MS = 200;
constexpr uint32_t FUZZ_MODERN_NODES = 20000;  // a modern search without a clock: its node cap
#endif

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

// The UCI input after its switch to a pollable stream: the text, and the stream.
const uint8_t* uci_text;
size_t uci_text_size;
FILE* uci_input;

// The lines still to come: those queued, then the complete ones the stream has not yet given.
std::vector<std::string> pending_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < input_queued(); i++) lines.emplace_back(input_queued_line(i));
    const long at = ftell(uci_input);
    std::string line;
    for (size_t i = at < 0 ? uci_text_size : size_t(at); i < uci_text_size; i++) {
        if (uci_text[i] != '\n') {
            if (line.size() < size_t(LONG_LINE_SIZE - 1)) line += char(uci_text[i]);
            continue;
        }
        lines.push_back(line.substr(0, line.find('\0')));  // the queue keeps C strings
        line.clear();
    }
    return lines;
}

// Whether after is before with some isready lines taken out, and the line at skip (if any).
bool kept_in_order(const std::vector<std::string>& before, const std::vector<std::string>& after,
                   size_t skip) {
    size_t kept = 0;
    for (size_t i = 0; i < before.size(); i++) {
        if (i == skip) continue;
        if (kept < after.size() && after[kept] == before[i])
            kept++;
        else if (!first_word_is(before[i].c_str(), "isready"))
            return false;
    }
    return kept == after.size();
}

// What a search may take from the lines that follow its go: any isready (answered at once), and
// a stop or quit only when nothing but isready or debug comes before it. The others stay, in
// their order.
void check_lines_taken(const std::vector<std::string>& before,
                       const std::vector<std::string>& after, const std::string& context) {
    size_t first = 0;
    while (first < before.size() && (first_word_is(before[first].c_str(), "isready") ||
                                     first_word_is(before[first].c_str(), "debug")))
        first++;
    const bool stop_first =
        first < before.size() && (first_word_is(before[first].c_str(), "stop") ||
                                  first_word_is(before[first].c_str(), "quit"));
    if (!kept_in_order(before, after, stop_first ? first : before.size()) &&
        !kept_in_order(before, after, before.size()))
        fuzz_fail("a search took a line that was not its to take, or moved one", context);
}

// One line in UCI mode: searches bounded, refused lines leave the position alone, and the
// current position's hash is recorded.
void run_uci_line(const char* line, const std::string& context) {
    const PositionSnapshot before = take_snapshot(game_position);
    static char bounded[LONG_LINE_SIZE + 48];
    const bool go = first_word_is(line, "go");
    if (go) {
        snprintf(bounded, sizeof bounded, "%s depth %d nodes %d", line, FUZZ_DEPTH, FUZZ_UCI_NODES);
        line = bounded;
    }
    std::vector<std::string> waiting;
    if (go && uci_input != nullptr) waiting = pending_lines();
    const std::string out = printed([&] { dispatch_line(line); });
    if (go && uci_input != nullptr) check_lines_taken(waiting, pending_lines(), context);
    session.quit_requested = 0;
    if (first_word_is(line, "ucinewgame")) random_state = 12345;
    check_invariants("after a UCI line", context, true);
    if (out.rfind("info string error: ", 0) == 0) {
        check_unchanged(before, "a refused UCI line changed the position", context);
    }
    if (go && out.find("info string error: ") == std::string::npos) {
        const size_t at = out.find("bestmove ");
        if (at == std::string::npos) fuzz_fail("a go gave no bestmove", context);
        if (out.find("bestmove ", at + 1) != std::string::npos)
            fuzz_fail("a go gave two bestmoves", context);
        const std::string best = out.substr(at + 9, out.find('\n', at) - at - 9);
        // After a refused position line no move of the board's position may answer.
        const bool no_position = out.find("info string no position") != std::string::npos;
        if (no_position      ? best != "0000"
            : best == "0000" ? has_legal_move(game_position)
                             : parse_uci_move(game_position, best.c_str()) == 0)
            fuzz_fail("a go's bestmove is no legal move of its position", context);
    }
    if (game_position.hash_history[game_position.ply] != position_hash(game_position))
        fuzz_fail("the hash of the UCI position is not recorded", context);
}

// The input from where it stands on, in a stream with a file descriptor that a search can poll;
// nullptr when none could be made.
FILE* pollable_rest(FILE* input, const uint8_t* data, size_t size) {
    const long at = ftell(input);
    const int fd = memfd_create("fuzz-uci-input", MFD_CLOEXEC);
    if (at < 0 || fd < 0) return nullptr;
    const size_t rest = size - size_t(at);
    if (write(fd, data + at, rest) != ssize_t(rest) || lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, "r");
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    setvbuf(stream, nullptr, _IONBF, 0);  // as standard input is
    return stream;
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
    if (game.limits.depth > FUZZ_DEPTH) game.limits.depth = FUZZ_DEPTH;
    if (game.limits.soft_ms > FUZZ_TIME_MS) game.limits.soft_ms = FUZZ_TIME_MS;
    analysis.depth = FUZZ_DEPTH;
#ifdef TARVOK_FUZZ_MODERN
    // The modern search keeps its own depth under a clock, and budgets the clock and the time per
    // move itself: the depth limit holds for it too, and a node count bounds it.
    game.limits.protocol_depth = false;
    if (game.limits.move_time > FUZZ_TIME_MS) game.limits.move_time = FUZZ_TIME_MS;
    if (game.limits.clock > FUZZ_CLOCK_MS) game.limits.clock = FUZZ_CLOCK_MS;
    game.limits.iteration_nodes = FUZZ_MODERN_NODES / 4;
#endif
}

// What the engine answers to a line it does not act on: the whole line at the prompt; under a
// GUI the protocol's answer to the first word.
std::string refusal(const char* line, const char* word) {
    if (!session.xboard_mode) return "no such move or command: " + std::string(line) + "\n";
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
#ifdef TARVOK_FUZZ_MODERN
    char message[SETTING_ERROR_SIZE];
    if (!set_setting("Search", "modern", message)) abort();
    // The smallest table, which lies in the program: nothing to allocate or clear at length.
    if (!set_setting("Hash", "1", message)) abort();
    // On four threads, as people analyse: the helpers share the table and the input's stops.
    const std::string threads = std::to_string(std::min(4, hardware_search_threads()));
    if (!set_setting("Threads", threads.c_str(), message)) abort();
#endif
    tame_settings();
    FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (input == nullptr) return 0;
    // A search that listens polls this stream, never the fuzzer's own standard input.
    input_attach(input);

    arm_watchdog();
    std::string context = "lines:\n";
    char line[LINE_SIZE];
    uci_input = nullptr;
    for (int n = 0; n < MAX_LINES; n++) {
        if (uci_front_end.mode) {
            // UCI's lines come the way the command loop takes them: queued ones first.
            if (uci_input == nullptr) {
                const long at = ftell(input);
                uci_input = pollable_rest(input, data, size);
                if (uci_input == nullptr) break;
                uci_text = data + at;
                uci_text_size = size - size_t(at);
                input_attach(uci_input);
            }
            static char uci_line[LONG_LINE_SIZE];
            if (input_next_line(uci_line, sizeof uci_line) < 0) break;
            context += uci_line;
            context += '\n';
            run_uci_line(uci_line, context);
            continue;
        }
        if (read_line(line, input) < 0) break;
        tame_test_depth(line);
        confine_pgn(line);
        context += line;
        context += '\n';
        if (int(strlen(line)) >= LINE_SIZE) fuzz_fail("read_line stored more than a line", context);

        const PositionSnapshot before = take_snapshot(game_position);
        const CommandEntry* row = command_row(line);
        // A line that is no command and no move, or a move past the game's limit, changes nothing.
        bool must_not_change = false;
        Move typed = 0;
        char word[LINE_SIZE] = "";
        sscanf(line, "%127s", word);
        const bool analysing = analysis.mode != 0;
        if (row != nullptr && row->name == nullptr) {
            int consumed = 0;
            if (strcmp(word, "remove") != 0) {
                typed = is_protocol_word(line) ? 0 : read_move(game_position, line, consumed);
                check_unchanged(before, "read_move changed the position", context);
                if (typed != 0 && !is_legal_move(game_position, typed))
                    fuzz_fail("read_move returned an illegal move", context);
                must_not_change = typed == 0 || game_position.ply >= GAME_PLY_LIMIT;
            }
        } else if (row != nullptr && row->handler == cmd_undo) {
            must_not_change = game_position.undo_top == 0;
        } else if (row != nullptr && (row->handler == cmd_board || row->handler == cmd_moves ||
                                      row->handler == cmd_pgn)) {
            // Showing and saving the game leave it alone.
            must_not_change = true;
        }

        const std::string out = printed([&] { dispatch_line(line); });
        session.quit_requested = 0;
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
            if (typed != 0 && !(session.xboard_mode && is_coordinate_word(word)))
                answer = "error: the game has reached its limit of 1000 plies\n";
            const bool answered =
                analysing ? out.compare(0, answer.size(), answer) == 0 : out == answer;
            if (row->name == nullptr && !answered)
                fuzz_fail("a refused move said something else", context);
        }
        if (typed != 0 && !must_not_change && game_position.ply <= before.ply)
            fuzz_fail("a legal move typed was not played", context);
        if (session.computer_plays[game_position.ply & 1])
            fuzz_fail("the computer was left on move", context);
        if (game.limits.open_ended || classic.search_poll_hook != nullptr)
            fuzz_fail("an analysis left its search settings behind", context);

        if (row != nullptr && row->handler == cmd_fen && out.rfind("fen error\n", 0) == 0)
            check_unchanged(before, "a failed set-up changed the position", context);
        if (!record_intact()) fuzz_fail("the game record lost track of the game", context);
        if (game_position.hash_history[game_position.ply] != position_hash(game_position))
            fuzz_fail("the hash of the current position is not recorded", context);
    }
    disarm_watchdog();
    input_attach(stdin);
    if (uci_input != nullptr) fclose(uci_input);
    uci_input = nullptr;
    fclose(input);
    return 0;
}
