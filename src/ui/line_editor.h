// Tarvok chess engine.
// Line editing and history for a person at a terminal (libedit); part of the program, not the
// library.
#pragma once

// line_editor_loop: the command loop for standard input at a terminal: each line is read with
// editing (arrows, Home/End, Ctrl-R, Up for earlier lines), kept in ~/.tarvok_history across runs,
// and dispatched as the command loop does. Returns at end of input or after quit.
void line_editor_loop();
