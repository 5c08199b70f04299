// A card whose photo the decoder could not decode still has its text: these
// members, added to its card object, say so and keep the photo record as the
// reader gave it, for an application with a decoder of its own.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <span>
#include <string>

namespace cardjson {

// Standard base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

// Adds "photo": null, "photo_error": `photoError` and "photo_raw": the
// record in base64 to `card`.
void addUndecodedPhoto(boost::json::object& card, boost::json::object photoError,
                       std::span<const std::uint8_t> record);

}  // namespace cardjson
