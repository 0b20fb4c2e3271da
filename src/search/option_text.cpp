// Tarvok chess engine.
// Setting the search's options from text, until the settings table does it.
#include "search/option_text.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "search/options.h"

// Turns option names and values given as text into the search's globals. NAME=VALUE text is split
// first, then takes the same path as a separate name and value. A value is checked before its
// global is written, so a returned message means the old setting stands.
const char* const SEARCH_OPTION_UNKNOWN = "unknown option";

namespace {

bool read_int(const char* text, int low, int high, int32_t& value) {
    char* end = nullptr;
    const long v = strtol(text, &end, 10);
    // Empty text leaves end at text, and "12x" leaves it on the x. Digits too large for a long
    // come back as its limit, which fails the ranges used here.
    if (end == text || *end != '\0' || v < low || v > high) return false;
    value = int32_t(v);
    return true;
}

}  // namespace

const char* set_search_option(const char* name, const char* value) {
    if (strcasecmp(name, "Search") == 0) {
        if (strcasecmp(value, "classic") == 0) {
            search_choice = SEARCH_CLASSIC;
        } else if (strcasecmp(value, "modern") == 0) {
            search_choice = SEARCH_MODERN;
        } else {
            return "Search takes classic or modern";
        }
    } else if (strcasecmp(name, "Hash") == 0) {
        if (!read_int(value, 1, 4096, hash_megabytes)) return "Hash takes 1 to 4096 (MB)";
    } else if (strcasecmp(name, "MultiPV") == 0) {
        if (!read_int(value, 1, 64, multi_pv)) return "MultiPV takes 1 to 64";
    } else if (strcasecmp(name, "Move Overhead") == 0) {
        if (!read_int(value, 0, 5000, move_overhead_ms)) return "Move Overhead takes 0 to 5000 (ms)";
    } else {
        return SEARCH_OPTION_UNKNOWN;
    }
    return nullptr;
}

const char* set_search_option_text(const char* text) {
    const char* eq = strchr(text, '=');
    if (eq == nullptr) return SEARCH_OPTION_UNKNOWN;
    char name[64];
    // The first = splits the text and blanks are kept, so "Hash =32" matches no option.
    snprintf(name, sizeof name, "%.*s", int(eq - text), text);
    return set_search_option(name, eq + 1);
}

void search_options_reset() {
    search_choice = SEARCH_CLASSIC;
    hash_megabytes = DEFAULT_HASH_MEGABYTES;
    multi_pv = 1;
    move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;
}
