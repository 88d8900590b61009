// A mods provider of the tests' own: packages, package options and
// features held in vectors, every call written to a log, and one
// feature_enable call that can be made to fail.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/vuvazi_mods_c.h"

namespace lkmods {

// The provider's get calls hand out a copy of `o` and look up `choices` by the option's key, so a
// choice reaches the caller through a separate indexed call.
struct FakeOption {
    VuvaziLauncherCModOption o;
    std::vector<VuvaziLauncherCModChoice> choices;
};
struct FakeFeature {
    VuvaziLauncherCModFeature f;
    std::vector<FakeOption> options;
};

// The constructor stores `this` in table.user_data, so an instance has to stay where it was built:
// a copy's table would still read and write the original.
struct FakeMods {
    std::vector<VuvaziLauncherCModPackage> packages;
    std::vector<FakeOption> package_options;  // of package 0
    std::vector<FakeFeature> features;
    std::string error = "provider said no";
    // Compared with the value of enable_calls before that call is counted. With 1 the first call
    // succeeds and the second fails; -1 matches no call, since the count starts at 0.
    int fail_enable_call = -1;  // this feature_enable call (0-based) fails
    // Counts failed calls and calls for unknown ids as well as successful ones.
    int enable_calls = 0;
    std::vector<std::string> log;  // "enable id 1", "set id key value", "pkgset key value", "install path"
    int32_t install_result = 0;
    VuvaziLauncherCModCallbacks table{};

    static FakeMods* self(void* u) { return static_cast<FakeMods*>(u); }
    // Returns a pointer into `features`, which is good until that vector grows or is replaced; an
    // unknown id gives null.
    FakeFeature* find(const void* feature_id) {
        const char* id = static_cast<const char*>(feature_id);
        for (FakeFeature& f : features)
            if (strcmp(f.f.id, id) == 0) return &f;
        return nullptr;
    }
    // Without features the constructor returns before the feature_ entries are set, so they stay
    // null from `table{}` and the provider offers packages alone.
    explicit FakeMods(bool with_features = true) {
        table.user_data = this;
        // The lambdas capture nothing, which is what lets them convert to plain C function
        // pointers; the instance comes back through `u`.
        table.package_count = [](void* u) { return (int32_t)self(u)->packages.size(); };
        table.package_get = [](void* u, int32_t i, VuvaziLauncherCModPackage* out) -> int32_t {
            if (i < 0 || i >= (int32_t)self(u)->packages.size()) return 0;
            *out = self(u)->packages[(size_t)i];
            return 1;
        };
        table.package_option_get = [](void* u, const VuvaziLauncherCModPackage*, int32_t i,
                                      VuvaziLauncherCModOption* out) -> int32_t {
            if (i < 0 || i >= (int32_t)self(u)->package_options.size()) return 0;
            *out = self(u)->package_options[(size_t)i].o;
            return 1;
        };
        // Key and index are tested together, so with an index past the end the loop goes on to the
        // next option and finally answers 0.
        table.package_choice_get = [](void* u, const VuvaziLauncherCModPackage*, const VuvaziLauncherCModOption* o,
                                      int32_t i, VuvaziLauncherCModChoice* out) -> int32_t {
            for (FakeOption& fo : self(u)->package_options)
                if (strcmp(fo.o.key, o->key) == 0 && i >= 0 && i < (int32_t)fo.choices.size()) {
                    *out = fo.choices[(size_t)i];
                    return 1;
                }
            return 0;
        };
        // The log entry is written before the search, and the answer is 1 even when no option has
        // that key. A value too long for the record is cut by snprintf.
        table.set_package_option = [](void* u, const VuvaziLauncherCModPackage*, const VuvaziLauncherCModOption* o,
                                      const char* v) -> int32_t {
            self(u)->log.push_back(std::string("pkgset ") + o->key + " " + v);
            for (FakeOption& fo : self(u)->package_options)
                if (strcmp(fo.o.key, o->key) == 0) snprintf(fo.o.value, sizeof fo.o.value, "%s", v);
            return 1;
        };
        // The package argument is ignored and package 0 is changed, so `packages` must not be
        // empty when this is called.
        table.set_package_enabled = [](void* u, const VuvaziLauncherCModPackage*, int32_t on) -> int32_t {
            self(u)->log.push_back("pkgenable " + std::to_string(on));
            self(u)->packages[0].enabled = on;
            return 1;
        };
        table.install_archive = [](void* u, const char* path) -> int32_t {
            self(u)->log.push_back(std::string("install ") + path);
            return self(u)->install_result;
        };
        // The pointer belongs to `error` and stays good until a test assigns a new text or the
        // instance is gone.
        table.last_error = [](void* u) -> const char* { return self(u)->error.c_str(); };
        table.extension = ".gbmod";
        table.file_type_label = "Kestrun mod package (.gbmod)";
        if (!with_features) return;
        table.feature_count = [](void* u) { return (int32_t)self(u)->features.size(); };
        table.feature_get = [](void* u, int32_t i, VuvaziLauncherCModFeature* out) -> int32_t {
            if (i < 0 || i >= (int32_t)self(u)->features.size()) return 0;
            *out = self(u)->features[(size_t)i].f;
            return 1;
        };
        table.feature_option_get = [](void* u, const char*, const void* fid, int32_t i,
                                      VuvaziLauncherCModOption* out) -> int32_t {
            FakeFeature* f = self(u)->find(fid);
            if (!f || i < 0 || i >= (int32_t)f->options.size()) return 0;
            *out = f->options[(size_t)i].o;
            return 1;
        };
        table.feature_choice_get = [](void* u, const char*, const void* fid, const char* key, int32_t i,
                                      VuvaziLauncherCModChoice* out) -> int32_t {
            FakeFeature* f = self(u)->find(fid);
            if (!f) return 0;
            for (FakeOption& fo : f->options)
                if (strcmp(fo.o.key, key) == 0 && i >= 0 && i < (int32_t)fo.choices.size()) {
                    *out = fo.choices[(size_t)i];
                    return 1;
                }
            return 0;
        };
        table.feature_enable = [](void* u, const char*, const void* fid, int32_t on) -> int32_t {
            FakeMods* s = self(u);
            // The number is taken before the id is looked up, so a call for an unknown id also
            // uses one up and shifts which later call fail_enable_call hits.
            const int call = s->enable_calls++;
            FakeFeature* f = s->find(fid);
            if (!f || call == s->fail_enable_call) {
                // A failed call leaves its own kind of log entry and does not touch the feature's
                // `enabled`, so tests can tell a refused change from one that was not asked for.
                s->log.push_back(std::string("enable-failed ") + static_cast<const char*>(fid));
                return 0;
            }
            s->log.push_back(std::string("enable ") + f->f.id + " " + std::to_string(on));
            f->f.enabled = on;
            return 1;
        };
        // An unknown feature answers 0 and logs nothing, while an unknown key on a known feature
        // is logged and answers 1 with no value stored.
        table.feature_set_option = [](void* u, const char*, const void* fid, const char* key,
                                      const char* v) -> int32_t {
            FakeFeature* f = self(u)->find(fid);
            if (!f) return 0;
            self(u)->log.push_back(std::string("set ") + f->f.id + " " + key + " " + v);
            for (FakeOption& fo : f->options)
                if (strcmp(fo.o.key, key) == 0) snprintf(fo.o.value, sizeof fo.o.value, "%s", v);
            return 1;
        };
    }
    // Adds a feature with no options and returns a reference for the caller to fill in. The next
    // call may reallocate `features`, so finish with one reference before adding another.
    FakeFeature& feature(const char* id, const char* name, const char* group, int enabled = 0) {
        FakeFeature f{};
        snprintf(f.f.id, sizeof f.f.id, "%s", id);
        snprintf(f.f.package_id, sizeof f.f.package_id, "vellora");
        snprintf(f.f.package_title, sizeof f.f.package_title, "Vellora options");
        snprintf(f.f.version, sizeof f.f.version, "1.0");
        snprintf(f.f.name, sizeof f.f.name, "%s", name);
        snprintf(f.f.group, sizeof f.f.group, "%s", group);
        f.f.enabled = enabled;
        features.push_back(f);
        return features.back();
    }
};

// Value-initialised first, so the fields not written here are zero, `enabled` among them; texts
// too long for their arrays are cut.
inline VuvaziLauncherCModPackage package(const char* id, const char* title, const char* version) {
    VuvaziLauncherCModPackage p{};
    snprintf(p.id, sizeof p.id, "%s", id);
    snprintf(p.title, sizeof p.title, "%s", title);
    snprintf(p.version, sizeof p.version, "%s", version);
    return p;
}

inline VuvaziLauncherCModOption option(const char* key, const char* label, int kind, const char* value) {
    VuvaziLauncherCModOption o{};
    snprintf(o.key, sizeof o.key, "%s", key);
    snprintf(o.label, sizeof o.label, "%s", label);
    snprintf(o.value, sizeof o.value, "%s", value);
    o.kind = kind;
    return o;
}

// The game's built-in package as its provider describes it.
inline VuvaziLauncherCModPackage vellora_package() {
    // The id and title are the ones FakeMods::feature() writes into package_id and package_title,
    // so features made there belong to this package.
    VuvaziLauncherCModPackage p = package("vellora", "Vellora options", "1.0");
    snprintf(p.description, sizeof p.description, "Built-in options of the game.");
    snprintf(p.notice, sizeof p.notice, "Built in");
    return p;
}

}  // namespace lkmods
