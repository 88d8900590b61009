// A headless ImGui frame around one settings section: the section drawn in a
// bare full-height window, its text captured through ImGui's log (up to
// the end of an open popup), and items pressed or focused by their ids, as
// keyboard or pad navigation would. A press given this way reaches greyed-out
// items too, so what they must not do is checked on their handlers.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>

class SectionUi {
public:
    explicit SectionUi(std::function<void()> body) : body_(std::move(body)) {
        ctx_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1000.0f, 4000.0f);
        io.DeltaTime = 1.0f / 60.0f;
        for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = i;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
        // The log goes out through the clipboard: a popup's End finishes the
        // log early, and this way its text up to there still arrives.
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = [](void* self, const char* text) { static_cast<SectionUi*>(self)->text_ += text; };
        frame();
    }
    ~SectionUi() { ImGui::DestroyContext(ctx_); }
    SectionUi(const SectionUi&) = delete;
    SectionUi& operator=(const SectionUi&) = delete;

    // One frame; returns every text the section drew in it.
    std::string frame(void) {
        ImGui::SetCurrentContext(ctx_);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        text_.clear();
        ImGui::LogToClipboard(0);  // depth 0: the log opens no header by itself
        body_();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text_;
    }
    const std::string& text(void) const { return text_; }
    bool shows(const char* what) const { return text_.find(what) != std::string::npos; }

    // Ids as ImGui makes them: a label (or a pushed number) under a seed.
    static ImGuiID window_id(const char* name) { return ImHashStr(name); }
    static ImGuiID id(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }
    static ImGuiID id(ImGuiID seed, int n) { return ImHashData(&n, sizeof n, seed); }
    ImGuiID in_bare(const char* label) const { return id(window_id("bare"), label); }
    // The popup opened under `popup_id`, or a combo's list.
    static ImGuiID popup_window(ImGuiID popup_id) {
        char name[32];
        std::snprintf(name, sizeof name, "##Popup_%08x", popup_id);
        return window_id(name);
    }

    // Presses an item (button, checkbox, header, combo) over two frames.
    void press(ImGuiID item) {
        ImGui::SetCurrentContext(ctx_);
        ImGui::ActivateItem(item);
        frame();
        frame();
    }
    // Focuses a text field (or a slider's typed input) as Enter on it would,
    // puts `text` in place of what it held, and confirms with Enter.
    void type(ImGuiID item, const char* text, bool select_all = true) {
        ImGui::SetCurrentContext(ctx_);
        ImGui::ActivateItem(item);
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        frame();
        frame();
        ImGuiIO& io = ImGui::GetIO();
        if (select_all) {
            io.KeyCtrl = true;
            key(ImGuiKey_A);
            io.KeyCtrl = false;
        }
        // One frame for the whole text, as a paste: a field that acts on
        // every edit sees only the finished text.
        for (const char* c = text; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
        frame();
        key(ImGuiKey_Enter);
    }
    void key(int imgui_key) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[imgui_key] = true;
        frame();
        io.KeysDown[imgui_key] = false;
        frame();
    }

private:
    ImGuiContext* ctx_ = nullptr;
    std::function<void()> body_;
    std::string text_;
};
