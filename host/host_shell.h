// Opening a folder or a web link in the desktop's own handler. Only an
// existing folder and "http://" or "https://" addresses are opened, each by
// xdg-open started with an argument vector (never a shell), so an address
// from a mod file or a provider cannot run anything. Nothing happens when
// xdg-open is missing.
#pragma once

#include <string>
#include <vector>

// Whether the target is one the layer opens (an existing folder, or a web
// link with a host part and no control characters).
bool gb_host_shell_target_allowed(const char* target);
// 1 when xdg-open was started for an allowed target (or recorded), else 0.
int gb_host_open_in_shell(const char* target);

// Tests: record the targets instead of starting anything (on), and read and
// clear what was recorded.
void gb_host_shell_set_recording(bool on);
std::vector<std::string> gb_host_shell_take_recorded();
