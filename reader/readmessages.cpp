#include "reader/readmessages.h"

namespace reader {

std::u16string stepFailedMessage(std::u16string_view text, int result) {
    std::u16string message(text);
    for (const char digit : std::to_string(result)) message.push_back(static_cast<char16_t>(digit));
    return message;
}

}  // namespace reader
