// The layer's read taps and read overrides, chained in one place
// (game/reads.cpp).
#pragma once

#include "runtime/custom_frame.h"

// Puts the layer's one read tap into the hooks it offers: in front of the
// expanded view's taps when `with_view` (the hooks are the view's, see
// vellora_view_init), else the transformation's and the slots' alone.
void vellora_reads_install(GBCustomHooks* hooks, bool with_view);
