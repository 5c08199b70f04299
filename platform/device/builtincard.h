// The card the virtual reader and the simulator hold when no card image is
// given. This function is the only source of that default card.
#pragma once

#include "platform/device/cardimage.h"

namespace device {

// A fictional holder in the standard layout, with a fingerprint record.
const CardImage& builtinCard();

}  // namespace device
