// Stand-in for the front-end's input scripts and recording (input_script.cpp
// of kestrun_frontend): none. Apart from the platform's stand-in, since a
// program may link the front-end library without the platform.
#include "frontend/input_script.h"

extern "C" {

void gb_platform_set_input_script(const char*) {}
void gb_platform_load_script_file(const char*) {}
void gb_platform_set_input_record_file(const char*) {}
void gb_platform_start_recording(const char*) {}

}  // extern "C"
