// Tarvok chess engine.
// The state the front ends share: who is talking, who plays which side, and the output settings.
#include "ui/session.h"

Session session;

void session_reset() { session = Session{}; }
