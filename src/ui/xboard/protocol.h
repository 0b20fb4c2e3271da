// Tarvok chess engine.
// The xboard protocol's own commands: the handshake, the clock, the thinking output, ping and the
// acknowledgements.
#pragma once

void cmd_xboard(const char* line);
void cmd_protover(const char* line);
void cmd_st(const char* line);
void cmd_time(const char* line);
void cmd_otim(const char* line);
void cmd_level(const char* line);
void cmd_post(const char* line);
void cmd_nopost(const char* line);
void cmd_ping(const char* line);
void cmd_result(const char* line);
void cmd_accepted(const char* line);
void cmd_rejected(const char* line);
void cmd_nothing(const char* line);
