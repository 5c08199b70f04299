#include "serve/access/browserpolicy.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace serve {

std::string browserPolicyJson(std::span<const std::string> origins) {
    boost::json::array patterns;
    for (const std::string& origin : origins) {
        if (std::find(patterns.begin(), patterns.end(), boost::json::value(origin)) ==
            patterns.end())
            patterns.emplace_back(origin);
    }
    boost::json::object policy;
    for (const char* name : kBrowserPolicyNames) policy[name] = patterns;
    return boost::json::serialize(policy) + "\n";
}

}  // namespace serve
