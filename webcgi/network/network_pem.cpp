// The check of an uploaded certificate or key: a small PEM text whose
// blocks are whole and whose kind is the one installed.
#include "network_module.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {
constexpr std::string_view kCertLabels[] = {"CERTIFICATE", "TRUSTED CERTIFICATE"};
constexpr std::string_view kKeyLabels[] = {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY",
                                           "ENCRYPTED PRIVATE KEY"};
// Blocks that may stand beside the wanted ones in a certificate or key file.
constexpr std::string_view kOtherLabels[] = {"EC PARAMETERS"};

template <size_t N> bool one_of(std::string_view label, const std::string_view (&set)[N]) {
    for (std::string_view s : set)
        if (label == s)
            return true;
    return false;
}

bool base64_line(std::string_view line) {
    if (line.empty())
        return false;
    for (char c : line)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return false;
    return true;
}

// The label of "-----BEGIN <label>-----" (or END), "" when the line is not one.
std::string_view boundary(std::string_view line, std::string_view word) {
    constexpr std::string_view dashes = "-----";
    if (!line.starts_with(dashes) || !line.substr(dashes.size()).starts_with(word) || !line.ends_with(dashes))
        return {};
    size_t from = dashes.size() + word.size();
    if (line.size() < from + dashes.size() + 1)
        return {};
    return line.substr(from, line.size() - from - dashes.size());
}
} // namespace

bool pem_text_ok(std::string_view text, PemKind kind) {
    if (text.empty() || text.size() > PEM_MAX_FILE)
        return false;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!((u >= 0x20 && u < 0x7f) || c == '\n' || c == '\r' || c == '\t'))
            return false;
    }
    std::string_view label; // the open block's, empty outside a block
    bool data = false, wanted = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (label.empty()) {
            std::string_view begin = boundary(line, "BEGIN ");
            if (begin.empty()) {
                // Text between blocks (as tools print a subject before it)
                // is allowed, but not a broken boundary.
                if (line.starts_with("-----"))
                    return false;
                continue;
            }
            const bool cert = one_of(begin, kCertLabels), key = one_of(begin, kKeyLabels);
            if (!cert && !key && !one_of(begin, kOtherLabels))
                return false;
            wanted = wanted || (kind == PemKind::certificate ? cert : key);
            label = begin;
            data = false;
        } else if (line.starts_with("-----")) {
            if (boundary(line, "END ") != label || !data)
                return false;
            label = {};
        } else if (base64_line(line)) {
            data = true;
        } else if (!(line.empty() || line.starts_with("Proc-Type:") || line.starts_with("DEK-Info:"))) {
            return false;
        }
    }
    return label.empty() && wanted;
}
