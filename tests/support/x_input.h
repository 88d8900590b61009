// Keys and the pointer from the X server itself, through its XTEST
// extension: they reach the window the way a player's do (focus, key maps,
// SDL's own keyboard state), where the injected SDL events of
// demo_window.h would skip those steps. Link X11 and Xtst.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <SDL.h>

namespace kestrun_test {

class XInput {
public:
    XInput() : display_(XOpenDisplay(nullptr)) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~XInput() {
        if (display_) XCloseDisplay(display_);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool ok() const { return display_ != nullptr; }

    // The key of `keysym` (XK_Escape, XK_Print...) pressed or let go; false
    // when the server's key map has no key for it.
    bool key(KeySym keysym, bool down) {
        if (!display_) return false;
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        if (code == 0) return false;
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        XSync(display_, False);
        return true;
    }

    // The pointer moved to (x, y) of the screen.
    void move(int x, int y) {
        if (!display_) return;
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }

    // Mouse button `button` (1 left) pressed or let go where the pointer is.
    void button(unsigned button, bool down) {
        if (!display_) return;
        XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

}  // namespace kestrun_test
