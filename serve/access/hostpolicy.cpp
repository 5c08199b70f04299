#include "serve/access/hostpolicy.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace serve {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return lowered(a) == lowered(b);
}

std::optional<int> parsePort(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool validHostName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.';
    });
}

bool validIpv6(std::string_view host) {
    return host.size() > 2 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
               return std::isxdigit(c) || c == ':' || c == '.';
           });
}

}  // namespace

std::optional<std::string> normalizeOrigin(std::string_view origin) {
    const auto separator = origin.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    const std::string scheme = lowered(origin.substr(0, separator));
    int defaultPort = 0;
    if (scheme == "http")
        defaultPort = 80;
    else if (scheme == "https")
        defaultPort = 443;
    else
        return std::nullopt;

    std::string_view rest = origin.substr(separator + 3);
    std::string_view host = rest;
    std::optional<int> port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, close + 1);
        if (!validIpv6(host.substr(1, host.size() - 2))) return std::nullopt;
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':' || !(port = parsePort(rest.substr(1)))) return std::nullopt;
        }
    } else {
        const auto colon = rest.find(':');
        host = rest.substr(0, colon);
        if (!validHostName(host)) return std::nullopt;
        if (colon != std::string_view::npos && !(port = parsePort(rest.substr(colon + 1))))
            return std::nullopt;
    }
    std::string normal = scheme + "://" + lowered(host);
    if (port && *port != defaultPort) normal += ":" + std::to_string(*port);
    return normal;
}

bool hostAllowed(std::string_view host, int port) {
    const auto colon = host.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view name = host.substr(0, colon);
    const std::string_view portText = host.substr(colon + 1);
    if (portText != std::to_string(port)) return false;
    return name == "127.0.0.1" || name == "[::1]" || equalsIgnoringCase(name, "localhost");
}

OriginPolicy::OriginPolicy(std::vector<std::string> allowed, int port)
    : m_allowed(std::move(allowed)) {
    const std::string suffix = ":" + std::to_string(port);
    for (const char* host : {"http://127.0.0.1", "http://[::1]", "http://localhost"})
        m_allowed.push_back(host + suffix);
}

bool OriginPolicy::isAllowed(std::string_view origin) const {
    // Compared as sent: a browser sends the serialised form, so anything
    // else (upper case, a default port spelt out) is not a browser's Origin.
    return std::find(m_allowed.begin(), m_allowed.end(), origin) != m_allowed.end();
}

bool OriginPolicy::allowsOwn(const std::optional<std::string_view>& origin,
                             const std::optional<std::string_view>& fetchSite) const {
    // The service's own origins are the last three allowed.
    if (origin) return std::find(m_allowed.end() - 3, m_allowed.end(), *origin) != m_allowed.end();
    return fetchSite && *fetchSite == "same-origin";
}

bool OriginPolicy::allows(const std::optional<std::string_view>& origin,
                          const std::optional<std::string_view>& fetchSite) const {
    if (origin) return isAllowed(*origin);
    return fetchSite && *fetchSite == "same-origin";
}

std::optional<std::string> OriginPolicy::corsOrigin(
    const std::optional<std::string_view>& origin) const {
    if (!origin || !isAllowed(*origin)) return std::nullopt;
    return std::string(*origin);
}

std::optional<std::string> OriginPolicy::refusalCorsOrigin(
    const std::optional<std::string_view>& origin) {
    if (!origin || normalizeOrigin(*origin) != *origin) return std::nullopt;
    return std::string(*origin);
}

}  // namespace serve
