// The files the service serves itself, embedded at build time.
#pragma once

#include <string_view>

namespace serve {

std::string_view indexPage();     // GET /
std::string_view clientScript();  // GET /v1/client.js

}  // namespace serve
