// The Linux entry point: the arguments already arrive as UTF-8.
#include "runtime/entry.h"

int main(int argc, char** argv) { return vellora_main(argc, argv); }
