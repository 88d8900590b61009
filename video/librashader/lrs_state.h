// The bridge's state that its units share: the bound entry points, the
// compile switches of the chains and the preset probe's cache, one section
// each. The bridge owns it; the preset menu reads the probe's verdicts from
// it. Our own librashader.so is a library of its own and never sees it.
// Render thread unless a field says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "video/librashader/lrs_table.h"
#include "video/lrs_probe.h"

// Binding (lrs_binding.cpp): what the chains call and the context's samplers.
struct LrsBindingState {
    lrs::Table lr = lrs::substitute_table();
    std::string error;
    // The context's glBindSampler (null without one) and its texture units, 0..64.
    lrs::BindSamplerFn bind_sampler = nullptr;
    int sampler_units = 0;
};

// Chains (lrs_chain.cpp).
struct LrsChainState {
    // Read by the shader-compiler interception on driver threads.
    std::atomic<bool> compile_unoptimized{false};
    // librashader may keep its own on-disk shader cache; the probe child clears it.
    bool disk_cache = true;
    // Output textures (re)allocated, for every chain together.
    uint64_t texture_allocations = 0;
};

// The preset probe (lrs_probe.cpp): verdicts per preset file, main thread.
struct LrsProbeState {
    std::map<std::string, SlangProbe> slang_probe_cache;
    bool slang_probe_cache_loaded = false;
    // Mesa compiles GLSL itself and never calls D3DCompile, so there is no
    // compiler to intercept: the flag stays clear and the pointer null, and a
    // stack overflow is never retried without the optimizer.
    bool compiler_hooked = false;
    void* d3d_compile = nullptr;
};

struct LrsBridgeState {
    LrsBindingState binding;
    LrsChainState chain;
    LrsProbeState probe;
};

// Made on first use.
LrsBridgeState& lrs_state(void);
