// What callers are told when a reader job fails inside the service (an
// exception, which the worker logs by its type), rather than in a read
// step: {"step": "internal", "message": ...}. Holds nothing of the job.
#pragma once

#include <boost/json/object.hpp>
#include <string>

namespace serve {

boost::json::object internalFailureObject();

// {"error": internalFailureObject()}, the body of the 500 answer.
std::string internalFailureBody();

}  // namespace serve
