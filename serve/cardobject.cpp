#include "serve/cardobject.h"

#include <vector>

#include "card/utf.h"
#include "cli/cardjson.h"
#include "photo/photobuild.h"
#include "reader/readmessages.h"

namespace serve {

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const unsigned n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string stepFailureJson(const reader::StepFailure& failure) {
    return "{\"step\":\"" + std::string(reader::readStepName(failure.step)) +
           "\",\"code\":" + std::to_string(failure.code) +
           ",\"message\":" + cli::jsonString(failure.message) + "}";
}

std::string withFirstMember(std::string_view member, std::string_view object) {
    std::string out = "{";
    out += member;
    if (object.size() > 2) out += ',';
    out += object.substr(1);
    return out;
}

ReadAnswer readAnswer(const reader::CardReadOutcome& outcome) {
    if (!outcome.textRead) return {false, "{\"error\":" + stepFailureJson(*outcome.failure) + "}"};

    std::string json = cli::cardJson(card::DecodeCardText(outcome.text));
    json.pop_back();  // the closing brace
    std::vector<std::uint8_t> bitmap;
    if (outcome.failure) {
        json += ",\"photo\":null,\"photo_error\":" + stepFailureJson(*outcome.failure);
    } else if (photo::BuildPhotoBitmap(outcome.decodedPhoto.data(), bitmap) !=
               photo::PhotoBuildResult::Done) {
        // The window's message for it; a conversion failure has no result.
        json += ",\"photo\":null,\"photo_error\":{\"step\":\"swap_br\",\"code\":null,\"message\":" +
                cli::jsonString(reader::kSwapBRFailedMessage) + "}";
    } else {
        json += ",\"photo\":\"data:image/bmp;base64," + base64(bitmap) + "\"";
    }
    json += '}';
    return {true, std::move(json)};
}

}  // namespace serve
