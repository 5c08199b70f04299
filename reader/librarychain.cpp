#include "reader/librarychain.h"

#include <utility>

namespace reader {
namespace {

using namespace accessright;

// The rights that let their holder change an object in `role`.
std::uint32_t changingRights(ChainRole role) {
    constexpr std::uint32_t kSwapping =
        kDeleteChild | kDelete | kWriteDac | kWriteOwner | kGenericAll;
    if (role == ChainRole::Ancestor) return kSwapping;
    return kSwapping | kWriteData | kAppendData | kGenericWrite;
}

}  // namespace

std::string changeableBy(const ChainObject& object, ChainRole role) {
    if (object.link) return "it is a link, which may lead elsewhere at any time";
    if (!object.untrustedOwner.empty()) return "it belongs to " + object.untrustedOwner;
    if (object.withoutAccessList) return "it has no access list: everyone may change it";
    for (const ChainObject::Grant& grant : object.othersAllowed)
        if (grant.rights & changingRights(role)) return grant.account + " may change it";
    return {};
}

std::optional<ChainProblem> firstChangeable(const std::vector<ChainObject>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const ChainRole role = i + 1 == chain.size()   ? ChainRole::LibraryFile
                               : i + 2 == chain.size() ? ChainRole::LibraryFolder
                                                       : ChainRole::Ancestor;
        if (std::string reason = changeableBy(chain[i], role); !reason.empty())
            return ChainProblem{i, std::move(reason)};
    }
    return std::nullopt;
}

}  // namespace reader
