// Tarvok chess engine.
// The game-control commands of the prompt, which xboard sends too.
#pragma once

// The handlers of the command table's game-control rows.
void cmd_new(const char* line);
void cmd_go(const char* line);
void cmd_test(const char* line);
void cmd_sd(const char* line);
void cmd_both(const char* line);
void cmd_force(const char* line);
void cmd_white(const char* line);
void cmd_black(const char* line);
void cmd_undo(const char* line);
void cmd_fen(const char* line);
void cmd_variant(const char* line);
// option NAME=VALUE sets a setting; option alone lists them.
void cmd_option(const char* line);
