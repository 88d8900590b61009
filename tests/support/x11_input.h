// Real input and window properties from the X server, for window tests that
// must not go around the toolkit's own event path: keys and mouse buttons
// through the XTEST extension (the server makes them, exactly as it does
// for a keyboard), and a window's text properties as a window manager reads
// them. libX11 and libXtst are opened at run time, so the tests build
// without their development files; `open` is false where either is missing.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <string>
#include <type_traits>

namespace kestrun_test {

class X11Input {
public:
    ~X11Input() {
        if (display_ && close_display_) close_display_(display_);
        if (xtst_) dlclose(xtst_);
        if (x11_) dlclose(x11_);
    }
    bool open() {
        if (display_) return true;
        x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!x11_ || !xtst_) return false;
        bool ok = true;
        auto get = [&](void* lib, const char* name, auto& fn) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn != nullptr;
        };
        get(x11_, "XOpenDisplay", open_display_);
        get(x11_, "XCloseDisplay", close_display_);
        get(x11_, "XKeysymToKeycode", keysym_to_keycode_);
        get(x11_, "XSync", sync_);
        get(x11_, "XInternAtom", intern_atom_);
        get(x11_, "XGetWindowProperty", get_property_);
        get(x11_, "XGetAtomName", atom_name_);
        get(x11_, "XFree", free_);
        get(xtst_, "XTestFakeKeyEvent", fake_key_);
        get(xtst_, "XTestFakeButtonEvent", fake_button_);
        get(xtst_, "XTestFakeMotionEvent", fake_motion_);
        if (!ok) return false;
        display_ = open_display_(nullptr);
        return display_ != nullptr;
    }

    // A key by its keysym (XK_ values: 0xff0d Return, 0xff8d keypad Enter,
    // 0x20 space, 0xff08 BackSpace, 0xffff Delete, 'a'...).
    void key(unsigned long keysym, bool down) {
        const unsigned code = keysym_to_keycode_(display_, keysym);
        fake_key_(display_, code, down ? 1 : 0, 0);
        sync_(display_, 0);
    }
    void tap(unsigned long keysym) {
        key(keysym, true);
        SDL_Delay(60);
        key(keysym, false);
    }
    // The pointer to a point of the root window.
    void move(int x, int y) {
        fake_motion_(display_, -1, x, y, 0);
        sync_(display_, 0);
    }
    void button(bool down) {
        fake_button_(display_, 1, down ? 1 : 0, 0);
        sync_(display_, 0);
    }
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
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
        const Atom atom = intern_atom_(display_, name, 0);
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (get_property_(display_, info.info.x11.window, atom, 0, 4096, 0, AnyPropertyType, &actual, &format, &count,
                          &after, &data) != Success ||
            actual == None) {
            if (data) free_(data);
            return false;
        }
        text->assign(reinterpret_cast<const char*>(data), count);
        char* type_name = atom_name_(display_, actual);
        type->assign(type_name ? type_name : "");
        if (type_name) free_(type_name);
        if (data) free_(data);
        return true;
    }

private:
    void* x11_ = nullptr;
    void* xtst_ = nullptr;
    Display* display_ = nullptr;
    Display* (*open_display_)(const char*) = nullptr;
    int (*close_display_)(Display*) = nullptr;
    KeyCode (*keysym_to_keycode_)(Display*, KeySym) = nullptr;
    int (*sync_)(Display*, Bool) = nullptr;
    Atom (*intern_atom_)(Display*, const char*, Bool) = nullptr;
    int (*get_property_)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                         unsigned long*, unsigned char**) = nullptr;
    char* (*atom_name_)(Display*, Atom) = nullptr;
    int (*free_)(void*) = nullptr;
    int (*fake_key_)(Display*, unsigned, Bool, unsigned long) = nullptr;
    int (*fake_button_)(Display*, unsigned, Bool, unsigned long) = nullptr;
    int (*fake_motion_)(Display*, int, int, int, unsigned long) = nullptr;
};

}  // namespace kestrun_test
