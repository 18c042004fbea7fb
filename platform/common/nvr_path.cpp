/*
 * Reads NVR_ROOT and NVR_TIME_SCALE once into a cached Env shared by the process; nvr_path
 * prefixes recorder paths with the root, and nvr_env_reload replaces the cache.
 */
#include "nvr_path.h"

#include <cstdlib>
#include <mutex>

namespace {
struct Env {
    std::string root;
    double scale = 1.0;
};

Env load_env() {
    Env env;
    if (const char *r = std::getenv("NVR_ROOT"); r && *r) {
        env.root = r;
        // Trailing slashes are dropped, so "/r/" plus "/x" gives "/r/x"; a root of "/" stays as it
        // is.
        while (env.root.size() > 1 && env.root.back() == '/')
            env.root.pop_back();
    }
    if (const char *s = std::getenv("NVR_TIME_SCALE"); s && *s) {
        char *end = nullptr;
        double v = std::strtod(s, &end);
        if (end != s && v > 0)
            env.scale = v;
    }
    return env;
}

Env &env() {
    // Loaded on first use; the language makes this static's initialization thread-safe.
    static Env e = load_env();
    return e;
}
} // namespace

const std::string &nvr_root() { return env().root; }

std::string nvr_path(std::string_view abs) {
    const std::string &root = nvr_root();
    // Relative and empty paths pass through unchanged even under a root.
    if (root.empty() || abs.empty() || abs.front() != '/')
        return std::string(abs);
    std::string out;
    out.reserve(root.size() + abs.size());
    out.append(root);
    out.append(abs);
    return out;
}

double nvr_time_scale() { return env().scale; }

void nvr_env_reload() { env() = load_env(); }
