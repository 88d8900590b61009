#include "video/slang/slang_prefs.h"

GBSlangPrefs& gb_slang_prefs(void) {
    static GBSlangPrefs prefs;
    return prefs;
}

void gb_slang_prefs_save(void) {
    if (gb_slang_prefs().save) gb_slang_prefs().save();
}
