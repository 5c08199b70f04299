// Who may call the service, as pure functions of the request's headers:
// the Host check against DNS rebinding, the Origin check against other web
// pages, and the CORS answers: for an allowed origin, and for the refusal
// of any other.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// An origin in its serialised form, "scheme://host[:port]": scheme and host
// in lower case, the port left out when it is the scheme's default (http 80,
// https 443), IPv6 hosts in brackets. nullopt for anything that is not an
// http or https origin: "null", a path, a query, user information, an empty
// host or a port that is not 1..65535.
std::optional<std::string> normalizeOrigin(std::string_view origin);

// The Host header names this service: exactly "127.0.0.1:PORT",
// "[::1]:PORT" or "localhost:PORT" (host case-insensitive, port as given).
bool hostAllowed(std::string_view host, int port);

class OriginPolicy {
public:
    // `allowed` holds normalised origins (see normalizeOrigin); the
    // service's own origins on `port` are always allowed.
    OriginPolicy(std::vector<std::string> allowed, int port);

    // Whether a request may reach the reader. `origin` is the Origin header
    // (nullopt when absent). With no Origin, only a browser's own
    // same-origin request is let through: `fetchSite` (Sec-Fetch-Site, which
    // pages cannot set) is "same-origin"; a request from a page on this
    // service's own origin is the only way to have that with an allowed Host.
    bool allows(const std::optional<std::string_view>& origin,
                const std::optional<std::string_view>& fetchSite) const;

    // The exact header value to echo in Access-Control-Allow-Origin: the
    // request's Origin when it is allowed; nullopt otherwise.
    std::optional<std::string> corsOrigin(const std::optional<std::string_view>& origin) const;

    // The Access-Control-Allow-Origin value for the 403 that refuses
    // `origin`: the Origin itself when it is a browser's serialised http or
    // https origin (see normalizeOrigin), so that its page can read that it
    // was refused, as opposed to finding no service; nullopt otherwise. The
    // refusal holds nothing else.
    static std::optional<std::string> refusalCorsOrigin(
        const std::optional<std::string_view>& origin);

    // Whether a request comes from the service's own page: its Origin is one
    // of the service's own, or it has none and `fetchSite` is "same-origin".
    bool allowsOwn(const std::optional<std::string_view>& origin,
                   const std::optional<std::string_view>& fetchSite) const;

    std::span<const std::string> allowed() const { return m_allowed; }

private:
    bool isAllowed(std::string_view origin) const;

    std::vector<std::string> m_allowed;
};

}  // namespace serve
