// Entry of a per-ROM runner linked with that ROM's translated code: the
// translated code runs by default, code in RAM on the interpreter.
#include "tests/romtest/romtest.h"

int main(int argc, char** argv) { return romtest_main(argc, argv, ROMTEST_ENGINE_NATIVE); }
