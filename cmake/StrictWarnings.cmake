# The strict warning set of the engine, its tools, its tests and the fuzz targets; both projects
# (the main one and fuzz/) include it, so the list is written once.
set(TARVOK_STRICT_WARNINGS -Wpedantic -Wconversion -Wsign-conversion -Wcast-qual -Wold-style-cast
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Wmissing-declarations)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TARVOK_STRICT_WARNINGS -Wuseless-cast -Wduplicated-cond -Wlogical-op)
endif()
