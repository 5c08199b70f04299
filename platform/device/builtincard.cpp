#include "builtincard.h"

#include <cstdlib>
#include <span>

namespace device {

// The standard sample card's image, embedded at build time (embedcard.cmake).
extern const std::uint8_t kBuiltinCardImage[];
extern const std::size_t kBuiltinCardImageSize;

const CardImage& builtinCard() {
    static const CardImage card = [] {
        auto parsed = parseCardImage(std::span(kBuiltinCardImage, kBuiltinCardImageSize));
        if (!parsed) std::abort();  // the build embeds a valid image or fails
        return *parsed;
    }();
    return card;
}

}  // namespace device
