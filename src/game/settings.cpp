// Tarvok chess engine.
// The settings table and its reading, checking and listing.
#include "game/settings.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nnue/net.h"
#include "search/limits.h"
#include "search/modern_tt.h"

// Reads, checks, stores and lists the engine's options from one table, whose rows hold an option's
// type, range, default and the address of the variable it controls. Text written NAME=VALUE is
// split by set_setting_text and passed to set_setting, which finds the row, parses the value by
// type and stores it through that address in search_options or settings. The net files have no
// such variable and go through the functions in their row instead. A stored value is also marked
// as set, so a later settings_use_uci_defaults leaves it alone until settings_reset clears the
// marks.
Settings settings;

// The searches' limits start with the setting's default, before any setting is read.
static_assert(UCI_MOVE_OVERHEAD == DEFAULT_MOVE_OVERHEAD_MS);

namespace {

// Names in place, not pointers to them: plain read-only data.
constexpr char SEARCH_NAMES[][SETTING_CHOICE_SIZE] = {"classic", "modern", ""};
// A name's position is the value stored for it, so "off" is 2 here and the order must agree with
// the constants used as defaults. The loops over choices stop at a name whose first byte is zero,
// so every list must end with one.
constexpr char FRIENDLY_NAMES[][SETTING_CHOICE_SIZE] = {"auto", "on", "off", ""};
constexpr char EVAL_NAMES[][SETTING_CHOICE_SIZE] = {"net", "classic", ""};

// The loaders are not told the size of the error buffer they get, which is SETTING_REASON_SIZE
// bytes in set_setting and settings_reset, and the listing copies a net's source into
// SETTING_TEXT_SIZE bytes.
static_assert(NNUE_ERROR_SIZE <= SETTING_REASON_SIZE && NNUE_SOURCE_SIZE <= SETTING_TEXT_SIZE);

// The net files of each variant: loaded when set, the net in use kept when a file fails.
bool load_normal_net(const char* text, char* error) { return nnue_load(0, text, error); }
// Net 1 belongs to Knightmate and net 0 to normal chess, the same numbers game_set_variant takes.
bool load_knightmate_net(const char* text, char* error) { return nnue_load(1, text, error); }
const char* normal_net() { return nnue_net(0).source; }
const char* knightmate_net() { return nnue_net(1).source; }
constexpr StringSetting NORMAL_NET = {NNUE_BUILT_IN, load_normal_net, normal_net};
constexpr StringSetting KNIGHTMATE_NET = {NNUE_BUILT_IN, load_knightmate_net, knightmate_net};

// UCI's own defaults, where they differ from the table's.
struct UciDefault {
    // Compared by address with the value pointer of a table row, so it must name the very variable
    // that row controls.
    int32_t* value;
    int32_t uci_default;
};
const UciDefault UCI_DEFAULTS[] = {{&search_options.search_choice, SEARCH_MODERN}};

}  // namespace

// The machine's count, known once the program runs.
const int32_t THREADS_HIGH = hardware_search_threads();

// clang-format off
const Setting setting_table[SETTING_COUNT] = {
    {"SAN PV", SETTING_CHECK, 0, 0, 1, nullptr, "", &settings.san_pv, 1,
     "UCI: each info line's moves again in SAN, for front ends that show them", {}},
    {"Search", SETTING_COMBO, SEARCH_CLASSIC, 0, 1, SEARCH_NAMES, "", &search_options.search_choice, 1,
     "the search: classic, or modern (stronger; the default under UCI)", {}},
    {"Hash", SETTING_SPIN, DEFAULT_HASH_MEGABYTES, 1, MODERN_HASH_MAX_MB, nullptr, "MB", &search_options.hash_megabytes, 1,
     "the modern search's table, in MB", {}},
    {"Threads", SETTING_SPIN, 1, 1, THREADS_HIGH, nullptr, "", &search_options.search_threads, 1,
     "threads of the modern search (the classic search plays on one)", {}},
    {"MultiPV", SETTING_SPIN, 1, 1, 64, nullptr, "", &search_options.multi_pv, 1,
     "lines the modern search reports", {}},
    {"Move Overhead", SETTING_SPIN, DEFAULT_MOVE_OVERHEAD_MS, 0, 5000, nullptr, "ms", &search_options.move_overhead_ms, 1,
     "time kept back from the clock for the GUI, in ms", {}},
    {"Ponder", SETTING_CHECK, 0, 0, 1, nullptr, "", &search_options.ponder_enabled, 1,
     "the GUI may let the engine think on the opponent's time", {}},
    {"UCI_LimitStrength", SETTING_CHECK, 0, 0, 1, nullptr, "", &search_options.limit_strength, 1,
     "play at the level of UCI_Elo", {}},
    {"UCI_Elo", SETTING_SPIN, LEVEL_ELO_MAX, LEVEL_ELO_MIN, LEVEL_ELO_MAX, nullptr, "",
     &search_options.level_elo, 1, "the playing level, when UCI_LimitStrength is on", {}},
    {"Level Seed", SETTING_SPIN, 0, 0, 2147483646, nullptr, "", &search_options.level_seed, 1,
     "0: a weakened engine draws its choices from the clock; else from this seed", {}},
    {"Friendly", SETTING_COMBO, FRIENDLY_AUTO, 0, 2, FRIENDLY_NAMES, "", &settings.friendly_choice, 0,
     "the talking prompt: auto (at a terminal), on, off", {}},
    {"Eval", SETTING_COMBO, DEFAULT_EVAL, 0, 1, EVAL_NAMES, "", &search_options.eval_choice, 1,
     "the modern search's evaluation: net, or classic (the classic search's)", {}},
    {"EvalFile", SETTING_STRING, 0, 0, 0, nullptr, "", nullptr, 1,
     "the net of normal chess: a net file, or built-in", NORMAL_NET},
    {"EvalFileKnightmate", SETTING_STRING, 0, 0, 0, nullptr, "", nullptr, 1,
     "the net of Knightmate: a net file, or built-in", KNIGHTMATE_NET},
};
// clang-format on

namespace {

// The text between begin and end without blanks at either side, into out (cut to size).
void trimmed(const char* begin, const char* end, char* out, int size) {
    while (begin < end && isspace(uint8_t(*begin))) begin++;
    while (end > begin && isspace(uint8_t(end[-1]))) end--;
    // One byte is kept for the terminator: a buffer of 64 takes 63 characters and the rest is
    // dropped.
    const int length = int(end - begin) < size - 1 ? int(end - begin) : size - 1;
    memcpy(out, begin, size_t(length));
    out[length] = '\0';
}

// What a setting takes, as the messages and the listing say it.
void allowed_text(const Setting& s, char* text, int size) {
    switch (s.type) {
        case SETTING_CHECK:
            snprintf(text, size_t(size), "true or false");
            break;
        case SETTING_SPIN:
            // Move Overhead gives "a whole number from 0 to 5000 ms"; a row without a unit gets no
            // trailing blank.
            snprintf(text, size_t(size), "a whole number from %d to %d%s%s", s.low, s.high,
                     s.unit[0] != '\0' ? " " : "", s.unit);
            break;
        case SETTING_COMBO: {
            // snprintf returns the length it wanted to write, so used can pass size when the text
            // is cut; the loop test then stops before size - used goes negative.
            int used = 0;
            for (int i = 0; s.choices[i][0] != '\0' && used < size; i++) {
                // Looking one name ahead finds the last one: auto, on, off is written "auto, on or
                // off".
                const char* separator = i == 0 ? "" : s.choices[i + 1][0] == '\0' ? " or " : ", ";
                used += snprintf(text + used, size_t(size - used), "%s%s", separator, s.choices[i]);
            }
            break;
        }
        case SETTING_STRING:
            snprintf(text, size_t(size), "a file name, or %s", s.text.default_text);
            break;
    }
}

// How many bytes of text a message quotes: at most 40, never part of a UTF-8 character.
int quoted_length(const char* text) {
    int n = 0;
    while (n < 40 && text[n] != '\0') n++;
    // Only a cut text needs care. If a three-byte character fills bytes 39 to 41, n stops at 40 on
    // a continuation byte and steps back to 39, which leaves the whole character out.
    if (text[n] != '\0') {
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) n--;
    }
    return n;
}

// Expects text already trimmed, and writes value only when it returns true. Words are matched
// without regard to case.
bool parse_value(const Setting& s, const char* text, int32_t& value) {
    switch (s.type) {
        case SETTING_CHECK:
            // xboard's option command spells a check box 1 or 0.
            if (strcasecmp(text, "true") == 0 || strcasecmp(text, "on") == 0 ||
                strcmp(text, "1") == 0) {
                value = 1;
                return true;
            }
            if (strcasecmp(text, "false") == 0 || strcasecmp(text, "off") == 0 ||
                strcmp(text, "0") == 0) {
                value = 0;
                return true;
            }
            return false;
        case SETTING_SPIN: {
            const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
            // strtoll would skip leading blanks, and would turn an empty text into 0 with end at
            // the terminator; this test refuses both.
            if (*digits < '0' || *digits > '9') return false;
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it on success, so an older error
            // would otherwise refuse a good number.
            errno = 0;
            const long long n = strtoll(text, &end, 10);
            // The range is compared before narrowing, so 4294967297 is refused rather than
            // becoming 1. The test of end refuses trailing text, as in "64MB".
            if (errno != 0 || *end != '\0' || n < s.low || n > s.high) return false;
            value = int32_t(n);
            return true;
        }
        case SETTING_COMBO:
            for (int i = 0; s.choices[i][0] != '\0'; i++) {
                if (strcasecmp(text, s.choices[i]) == 0) {
                    value = i;
                    return true;
                }
            }
            return false;
        case SETTING_STRING:
            return false;  // read by its module
    }
    return false;
}

}  // namespace

// The result points into setting_table itself, which set_setting needs to work out the row's
// index; nullptr when no name matches.
const Setting* find_setting(const char* name) {
    for (const Setting& s : setting_table) {
        if (strcasecmp(s.name, name) == 0) return &s;
    }
    return nullptr;
}

// Needs SETTING_ERROR_SIZE bytes at error, and writes there only when it returns false. A refused
// value leaves the option's variable as it was.
bool set_setting(const char* name, const char* value, char* error) {
    const Setting* s = find_setting(name);
    if (s == nullptr) {
        int used = snprintf(error, SETTING_ERROR_SIZE, "unknown setting \"%.*s\"; the settings are",
                            quoted_length(name), name);
        for (int i = 0; i < SETTING_COUNT && used < SETTING_ERROR_SIZE; i++) {
            used += snprintf(error + used, size_t(SETTING_ERROR_SIZE - used), "%s %s",
                             i == 0 ? "" : ",", setting_table[i].name);
        }
        return false;
    }
    if (s->type == SETTING_STRING) {
        char reason[SETTING_REASON_SIZE];
        // String rows have a null value pointer, so this branch must return before the store
        // below; it sets no mark in set_since_start either.
        if (s->text.apply(value, reason)) return true;
        snprintf(error, SETTING_ERROR_SIZE, "%.40s: %s", s->name, reason);
        return false;
    }
    int32_t parsed = 0;
    if (!parse_value(*s, value, parsed)) {
        char allowed[128];
        allowed_text(*s, allowed, sizeof allowed);
        snprintf(error, SETTING_ERROR_SIZE, "%s takes %s, not \"%.*s\"", s->name, allowed,
                 quoted_length(value), value);
        return false;
    }
    // The modern search's table is allocated again at once, so that a size the machine cannot
    // give is refused here, and the table it has is kept.
    if (s->value == &search_options.hash_megabytes && parsed != mtt_megabytes() &&
        !mtt_resize(parsed)) {
        // The option still holds the old size here, because the new one is stored only after the
        // resize succeeds.
        snprintf(error, SETTING_ERROR_SIZE, "Hash: %d MB cannot be had; the table keeps its %d MB",
                 parsed, search_options.hash_megabytes);
        return false;
    }
    *s->value = parsed;
    // Marked even when the value equals the default: Search=classic given at the start stays
    // classic when the UCI defaults are applied.
    settings.set_since_start[s - setting_table] = true;
    return true;
}

// Splits at the first equals sign, so a file name may contain others: "EvalFile = a=b.net" sets
// EvalFile to "a=b.net".
bool set_setting_text(const char* text, char* error) {
    const char* equals = strchr(text, '=');
    if (equals == nullptr) {
        snprintf(error, SETTING_ERROR_SIZE, "a setting is written NAME=VALUE, e.g. Hash=64");
        return false;
    }
    char name[64], value[SETTING_TEXT_SIZE];
    trimmed(text, equals, name, sizeof name);
    trimmed(equals + 1, equals + strlen(equals), value, sizeof value);
    return set_setting(name, value, error);
}

// Takes a bare name or the whole NAME=VALUE text. The answer depends on the search chosen at the
// time of the call, so Threads=4 followed by Search=modern gets the note only if asked between the
// two.
const char* setting_note(const char* name) {
    const char* end = strchr(name, '=');
    char bare[64];
    trimmed(name, end != nullptr ? end : name + strlen(name), bare, sizeof bare);
    if (strcasecmp(bare, "Threads") == 0 && search_options.search_choice == SEARCH_CLASSIC)
        return "the classic search plays on one thread; Threads is for Search=modern";
    return nullptr;
}

// A leading dash marks a switch even with an equals sign in it: "Hash=64" is a setting, "-Hash=64"
// is not.
bool is_setting_argument(const char* arg) { return arg[0] != '-' && strchr(arg, '=') != nullptr; }

// Returns text, so that a call can stand as an argument of snprintf. For a string setting value is
// ignored and the row's current function is asked.
const char* setting_value_text(const Setting& s, int32_t value, char* text, int size) {
    switch (s.type) {
        case SETTING_CHECK:
            snprintf(text, size_t(size), "%s", value != 0 ? "true" : "false");
            break;
        case SETTING_SPIN:
            snprintf(text, size_t(size), "%d", value);
            break;
        case SETTING_COMBO:
            // Here value must be an index into choices; parse_value yields no other.
            snprintf(text, size_t(size), "%s", s.choices[value]);
            break;
        case SETTING_STRING:
            snprintf(text, size_t(size), "%s", s.text.current());
            break;
    }
    return text;
}

void setting_listing(const Setting& s, char* text, int size) {
    // Both value texts are built before snprintf reads either, so they need separate buffers; a
    // shared one would show the same text as current and default.
    char current[SETTING_TEXT_SIZE], fallback[SETTING_TEXT_SIZE], allowed[128];
    allowed_text(s, allowed, sizeof allowed);
    // A string row has no variable to read; the 0 is a filler that setting_value_text does not
    // use.
    const int32_t value = s.value != nullptr ? *s.value : 0;
    snprintf(text, size_t(size), "%s=%s (%s; default %s)", s.name,
             setting_value_text(s, value, current, sizeof current), allowed,
             s.type == SETTING_STRING
                 ? s.text.default_text
                 : setting_value_text(s, s.default_value, fallback, sizeof fallback));
}

// Announces the default UCI will use, not the table's, as in "option name Search type combo
// default modern var classic var modern".
void setting_uci_line(const Setting& s, char* text, int size) {
    char fallback[32];
    int used = snprintf(text, size_t(size), "option name %s type %s default %s", s.name,
                        s.type == SETTING_CHECK    ? "check"
                        : s.type == SETTING_SPIN   ? "spin"
                        : s.type == SETTING_STRING ? "string"
                                                   : "combo",
                        s.type == SETTING_STRING ? s.text.default_text
                                                 : setting_value_text(s, setting_uci_default(s),
                                                                      fallback, sizeof fallback));
    if (s.type == SETTING_SPIN) {
        snprintf(text + used, size_t(size - used), " min %d max %d", s.low, s.high);
    } else if (s.type == SETTING_COMBO) {
        for (int i = 0; s.choices[i][0] != '\0' && used < size; i++) {
            used += snprintf(text + used, size_t(size - used), " var %s", s.choices[i]);
        }
    }
}

void settings_reset() {
    for (const Setting& s : setting_table) {
        if (s.type == SETTING_STRING) {
            // The loader needs somewhere to write its reason, though the text is not used here.
            char error[SETTING_REASON_SIZE];
            s.text.apply(s.text.default_text, error);  // the built-in net always loads
        } else {
            *s.value = s.default_value;
        }
    }
    // With the marks gone, settings_use_uci_defaults may again replace any value that is not a
    // string.
    for (bool& set : settings.set_since_start) set = false;
}

// String rows fall through to the table's default, since no entry of UCI_DEFAULTS holds a null
// address.
int32_t setting_uci_default(const Setting& s) {
    for (const UciDefault& d : UCI_DEFAULTS) {
        if (d.value == s.value) return d.uci_default;
    }
    return s.default_value;
}

// Meant to follow the settings given by the user, which keep their values through their marks.
// With none given, Search changes from classic to modern, while the other unmarked values get
// their table default.
void settings_use_uci_defaults() {
    for (int i = 0; i < SETTING_COUNT; i++) {
        // A net file keeps whatever was loaded: UCI has no other default for it.
        if (setting_table[i].type == SETTING_STRING) continue;
        if (!settings.set_since_start[i])
            *setting_table[i].value = setting_uci_default(setting_table[i]);
    }
}
