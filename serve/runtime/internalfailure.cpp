#include "serve/runtime/internalfailure.h"

#include <boost/json/serialize.hpp>

namespace serve {

boost::json::object internalFailureObject() {
    return {{"step", "internal"},
            {"message",
             "the service failed inside while it worked for this request; its log "
             "says more, and the next request is served"}};
}

std::string internalFailureBody() {
    return boost::json::serialize(boost::json::object{{"error", internalFailureObject()}});
}

}  // namespace serve
