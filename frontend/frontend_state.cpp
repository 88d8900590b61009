#include "frontend/frontend_state.h"

GBFrontendState& gb_frontend(void) {
    static GBFrontendState state;
    return state;
}
