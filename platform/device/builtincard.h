// The card the virtual reader and the simulator hold when no card image is
// given. This function is the only source of that default card.
#pragma once

#include "platform/device/cardimage.h"

namespace device {

// The standard-layout sample card (samples/standard.card): a fictional
// holder, a synthetic portrait and a fingerprint record.
const CardImage& builtinCard();

}  // namespace device
