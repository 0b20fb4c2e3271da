// Tarvok chess engine.
// The settings table: one row per setting, reached by UCI's setoption, the option command and
// NAME=VALUE program arguments. Each row writes one global; nothing else writes them.
#pragma once

#include <cstdint>

#include "search/options.h"

enum SettingType : int32_t { SETTING_CHECK, SETTING_SPIN, SETTING_COMBO, SETTING_STRING };

// A setting of text (a file name), which its module reads and keeps rather than a global.
struct StringSetting {
    const char* default_text;
    // false, with the reason (at most SETTING_REASON_SIZE bytes), keeps the old value
    bool (*apply)(const char* text, char* error);
    const char* (*current)();  // the value in use
};

constexpr int SETTING_CHOICE_SIZE = 8;  // the longest combo value name, with its terminator

struct Setting {
    const char* name;       // UCI's spelling; matched without regard to case
    SettingType type;       // check: 0 or 1; spin: low .. high; combo: index into choices;
                            // string: through text (value is then nullptr)
    int32_t default_value;  // as stored
    int32_t low, high;      // the range of the stored value
    // combo: the value names by index, an empty name after the last
    const char (*choices)[SETTING_CHOICE_SIZE];
    const char* unit;      // spin: what the number counts, or ""
    int32_t* value;        // the option the row writes
    int32_t shown_by_uci;  // 1: uci lists it as an option
    const char* help;      // one line for --help
    StringSetting text;    // string: how it is read and shown; else empty
};

constexpr int32_t FRIENDLY_AUTO = 0;  // the friendly prompt when stdin and stdout are terminals
constexpr int32_t FRIENDLY_ON = 1;
constexpr int32_t FRIENDLY_OFF = 2;
constexpr int SETTING_COUNT = 14;
extern const Setting setting_table[SETTING_COUNT];

// The front ends' settings, which the table writes, and the table's own record; one per process.
struct Settings {
    int32_t friendly_choice = FRIENDLY_AUTO;  // FRIENDLY_AUTO, FRIENDLY_ON or FRIENDLY_OFF
    int32_t san_pv = 0;                       // 1: UCI repeats each info line's pv in SAN (SAN PV)
    // The settings set since the start or the last reset, by row; UCI's defaults leave them alone.
    bool set_since_start[SETTING_COUNT] = {};
};
extern Settings settings;

constexpr int SETTING_ERROR_SIZE = 1024;  // holds every message the functions below write
constexpr int SETTING_TEXT_SIZE = 512;    // the longest value read, with its terminator
constexpr int SETTING_REASON_SIZE = SETTING_ERROR_SIZE - 64;  // what a string setting may write

// find_setting: the row named name (case ignored), or nullptr.
const Setting* find_setting(const char* name);

// set_setting: stores value (text as typed; case ignored for check and combo) into the named
// setting; false, with the global unchanged and a message naming the setting and what it takes
// in error, when the name or value is not one of the table's.
bool set_setting(const char* name, const char* value, char* error);

// set_setting_text: set_setting for "NAME=VALUE", blanks around either part ignored.
bool set_setting_text(const char* text, char* error);

// setting_note: what a person should know after the setting of this name (or "NAME=VALUE") was
// set, or nullptr: Threads does nothing while the classic search plays.
const char* setting_note(const char* name);

// is_setting_argument: a program argument of the form NAME=VALUE, which sets a setting.
bool is_setting_argument(const char* arg);

// setting_value_text: the setting's current value as set_setting reads it ("modern", "64").
const char* setting_value_text(const Setting& s, int32_t value, char* text, int size);

// setting_listing: "NAME=VALUE (allowed values, default D)", the option command's line for s.
void setting_listing(const Setting& s, char* text, int size);

// setting_uci_line: "option name NAME type ..." as uci lists s.
void setting_uci_line(const Setting& s, char* text, int size);

// settings_reset: every setting at its default.
void settings_reset();

// setting_uci_default: the default of s under UCI, which differs from the other front ends' where a
// GUI should meet the engine's best play (the modern search).
int32_t setting_uci_default(const Setting& s);

// settings_use_uci_defaults: as UCI begins, each setting not set since the program started (by an
// argument or the option command) takes its UCI default.
void settings_use_uci_defaults();
