/*
 * Derives model facts from the first line the chip-information program prints. Every check runs
 * that program again through model_name, and each match is a substring test against that line.
 */
#include "model_probe.h"

#include "fw_env.h"
#include "i2c_dev.h"
#include "runner.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace {
// True when any fragment occurs anywhere in the name, so "KXN94" also matches a name containing
// "KXN9464".
bool name_has_any(std::initializer_list<std::string_view> models) {
    std::string name = model_name();
    for (std::string_view m : models)
        if (name.find(m) != std::string::npos)
            return true;
    return false;
}
} // namespace

std::string model_name() {
    std::string out;
    RunOptions opts;
    opts.stdout_data = &out;
    opts.max_output = 4096;
    // Output beyond 4096 bytes is not kept. A failed start gives the empty name, which no check
    // matches.
    if (nvr_run({"kxchip_update"}, opts) < 0)
        return {};
    out = out.substr(0, out.find('\n'));
    if (out.size() > 63)
        out.resize(63);
    return out;
}

int check_is_9464() { return name_has_any({"KXN9464"}); }
int check_is_32ch_model() { return name_has_any({"KXN9432", "KXN6432", "KXN3432"}); }
int check_is_94_series() { return name_has_any({"KXN94"}); }

// Only 94-series units qualify. The hard_version text up to its first 'M' is scanned as
// N<a>-<b>-V<c>-. For example, "N2-1-V18-" gives 1 through b, and "N2-0-V20-" gives 1 through c >=
// 20. Text that does not scan leaves b and c at 0, giving 0.
int check_usart_power() {
    if (!check_is_94_series())
        return 0;
    const char *hv = hs_getenv("hard_version");
    if (!hv)
        return 0;
    std::string text(hv);
    text = text.substr(0, text.find('M'));
    if (text.size() > 63)
        text.resize(63);
    int a = 0, b = 0, c = 0;
    std::sscanf(text.c_str(), "N%d-%d-V%d-", &a, &b, &c);
    return b != 0 || c >= 20;
}

// The name test runs first, so check_pse_ir808ar is called only for these models.
int check_is_6400_ir808ar() { return name_has_any({"KXN6416", "KXN6432", "KXN6448"}) && check_pse_ir808ar(); }
