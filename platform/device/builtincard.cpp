#include "builtincard.h"

#include <string_view>

#include "card/cardtext.h"

namespace device {
namespace {

// A fictional holder; the region code 999999 is not assigned to any place.
constexpr std::pair<std::string_view, std::u16string_view> kFields[] = {
    {"name", u"样例持证人"},
    {"sex", u"1"},
    {"ethnicity", u"01"},
    {"birth_date", u"20000101"},
    {"address", u"虚构省示例市测试区样本路1号"},
    {"id_number", u"999999200001010013"},
    {"issuing_authority", u"示例市公安局测试分局"},
    {"valid_from", u"20200101"},
    {"valid_until", u"20400101"},
};

CardImage assemble() {
    CardImage card;
    for (const auto& spec : card::layoutFields(card::CardLayout::StandardLayout)) {
        for (const auto& [key, value] : kFields) {
            if (key != spec.key) continue;
            for (std::size_t i = 0; i < value.size() && 2 * i + 1 < spec.bytes; ++i) {
                card.text[spec.offset + 2 * i] = static_cast<std::uint8_t>(value[i] & 0xFF);
                card.text[spec.offset + 2 * i + 1] = static_cast<std::uint8_t>(value[i] >> 8);
            }
        }
    }
    // The photo stays zero until a sample photo is generated; the fingerprint
    // is a recognisable pattern.
    card.fingerprint.emplace();
    for (std::size_t i = 0; i < card.fingerprint->size(); ++i)
        (*card.fingerprint)[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return card;
}

}  // namespace

const CardImage& builtinCard() {
    static const CardImage card = assemble();
    return card;
}

}  // namespace device
