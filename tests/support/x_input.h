// Real input and window properties from the X server, for window tests that
// must not go around the toolkit's own event path: keys, the pointer and
// mouse buttons through the XTEST extension (the server makes them exactly
// as it does for a keyboard and a mouse, so focus, key maps and SDL's own
// keyboard state take part), and a window's text properties as a window
// manager reads them. Link X11 and Xtst.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace kestrun_test {

class XInput {
public:
    XInput() : display_(XOpenDisplay(nullptr)) {
        const char* name = std::getenv("DISPLAY");
        const std::string shown = name ? std::string("\"") + name + "\"" : "(DISPLAY is not set)";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!display_) {
            why_ = "cannot open the X display " + shown;
        } else if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            why_ = "the X server of display " + shown + " has no XTEST extension";
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~XInput() {
        if (display_) XCloseDisplay(display_);
    }
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // False without a display or without its XTEST extension; why() says
    // which.
    bool ok() const { return display_ != nullptr; }
    bool open() const { return ok(); }
    const std::string& why() const { return why_; }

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
    // Pressed and let go 60 ms later.
    void tap(KeySym keysym) {
        key(keysym, true);
        SDL_Delay(60);
        key(keysym, false);
    }

    // Pressed and let go with nothing between, as `xdotool key` taps a key:
    // both reach the window together, within one of its frames.
    bool quick_tap(KeySym keysym) {
        if (!display_) return false;
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        if (code == 0) return false;
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
        return true;
    }
    // The same with Shift held round it, as `xdotool key shift+Tab` sends
    // it: Shift down, the key down, Shift up, the key up (Shift goes up
    // first), all in one flush. With `between`, Shift goes down alone and
    // `between` runs (a test lets a frame of the window take it) before the
    // rest, as the few milliseconds xdotool leaves between its events may
    // put a frame there.
    bool quick_shift_tap(KeySym keysym, const std::function<void()>& between = {}) {
        if (!display_) return false;
        const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L), code = XKeysymToKeycode(display_, keysym);
        if (shift == 0 || code == 0) return false;
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        if (between) {
            XSync(display_, False);
            between();
        }
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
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
    void button(bool down) { button(1u, down); }

    // A click of the left button at a point of `window` (window coordinates).
    void click(SDL_Window* window, int x, int y) {
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(window, &wx, &wy);
        move(wx + x, wy + y);
        SDL_Delay(80);
        button(true);
        SDL_Delay(80);
        button(false);
        SDL_Delay(80);
    }

    // The text of a window property and the name of its type ("STRING",
    // "UTF8_STRING"...); false when the window has no such property.
    bool property(SDL_Window* window, const char* name, std::string* text, std::string* type) {
        if (!display_) return false;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        const Atom atom = XInternAtom(display_, name, False);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, info.info.x11.window, atom, 0, 4096, False, AnyPropertyType, &actual, &format,
                               &count, &after, &data) != Success ||
            actual == None) {
            if (data) XFree(data);
            return false;
        }
        text->assign(reinterpret_cast<const char*>(data), count);
        char* type_name = XGetAtomName(display_, actual);
        type->assign(type_name ? type_name : "");
        if (type_name) XFree(type_name);
        if (data) XFree(data);
        return true;
    }

private:
    Display* display_;
    std::string why_;
};

}  // namespace kestrun_test
