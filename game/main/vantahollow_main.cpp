// The engine executable: everything happens in the program entry.
#include "game/program_entry.h"

int main(int argc, char** argv) { return Game::ProgramMain(argc, argv); }
