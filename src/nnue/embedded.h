// Tarvok chess engine.
// The nets built into the program: the files of nets/, as bytes (cmake/EmbedNets.cmake writes
// their definitions at build time).
#pragma once

#include <cstddef>

extern const unsigned char embedded_net_normal[];
extern const std::size_t embedded_net_normal_size;
extern const unsigned char embedded_net_knightmate[];
extern const std::size_t embedded_net_knightmate_size;
