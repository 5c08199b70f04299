// The managed browser policy that lets the allowed origins' pages reach the
// service without the browser asking its user first (Local Network Access).
#pragma once

#include <span>
#include <string>

namespace serve {

// The policy names, each a list of URL patterns: Chrome's, Edge's and
// Chromium's, under their name since loopback got a permission of its own
// and under the name before it.
inline constexpr const char* kBrowserPolicyNames[] = {"LoopbackNetworkAllowedForUrls",
                                                      "LocalNetworkAccessAllowedForUrls"};

// A policy file for Chromium-based browsers on Linux (a JSON object, one
// line and a line feed) listing `origins` under every name of
// kBrowserPolicyNames, in the order given; duplicates are listed once.
std::string browserPolicyJson(std::span<const std::string> origins);

}  // namespace serve
