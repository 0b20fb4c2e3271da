// Tarvok chess engine.
// Setting the search's options from text, until the settings table does it (a stand-in: the
// program arguments and UCI's setoption call it).
#pragma once

// Until the settings table sets them: set_search_option sets Search, Hash, MultiPV or Move
// Overhead from its value text and returns nullptr, or what the option takes (changing nothing),
// or SEARCH_OPTION_UNKNOWN for another name; set_search_option_text reads "NAME=VALUE".
extern const char* const SEARCH_OPTION_UNKNOWN;
const char* set_search_option(const char* name, const char* value);
const char* set_search_option_text(const char* text);
void search_options_reset();
