// A bare audio unit inside an otherwise empty context, driven the way the
// clock drives it: the divider and the unit's timers advance together.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/apu.h"

struct ApuRig {
    std::unique_ptr<GBContext> ctx{new GBContext()};
    uint16_t div = 0;
    bool double_speed = false;
    std::vector<std::pair<int16_t, int16_t>> samples;

    // The sample callback only gets the context.
    static std::map<const GBContext*, ApuRig*>& rigs() {
        static std::map<const GBContext*, ApuRig*> table;
        return table;
    }

    ApuRig() {
        rigs()[ctx.get()] = this;
        ctx->apu = gb_audio_create();
        gb_audio_reset(ctx->apu);
        ctx->callbacks.on_audio_sample = [](GBContext* c, int16_t l, int16_t r) { rigs()[c]->samples.emplace_back(l, r); };
    }
    ~ApuRig() {
        gb_audio_destroy(ctx->apu);
        rigs().erase(ctx.get());
    }
    ApuRig(const ApuRig&) = delete;
    ApuRig& operator=(const ApuRig&) = delete;

    GBApu* apu() { return ctx->apu; }
    void w(uint16_t addr, uint8_t v) { gb_audio_write(ctx.get(), addr, v); }
    int r(uint16_t addr) { return gb_audio_read(ctx.get(), addr); }

    // Runs `dots` of real time in 4-dot instruction ticks.
    void run(uint64_t dots) {
        while (dots > 0) {
            uint32_t t = dots >= 4 ? 4 : uint32_t(dots);
            uint16_t old = div;
            div = uint16_t(div + (double_speed ? 2 * t : t));
            gb_audio_div_tick(ctx->apu, old, div, double_speed);
            gb_set_now(ctx.get(), gb_now(ctx.get()) + t);
            gb_audio_step(ctx.get(), t);
            dots -= t;
        }
    }

    // Advances the frame sequencer `n` times without running the channels.
    void sequencer(int n) {
        for (int i = 0; i < n; ++i) gb_audio_div_tick(ctx->apu, 0x1FFF, 0x2000, 0);
    }
    // Sequencer advances that reach the n-th length clock from step 7.
    void length_clocks(int n) { sequencer(2 * n - 1); }
};
