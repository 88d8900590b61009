// kestrun-romtest: the test-ROM runner on the reference interpreter (or on
// whatever translated code the binary is linked with, with --engine native).
#include "tests/romtest/romtest.h"

int main(int argc, char** argv) { return romtest_main(argc, argv, ROMTEST_ENGINE_INTERP); }
