// The device model's answers to frames a host library would not send, and
// its line speed behaviour, fed directly.
#include "platform/device/devicemodel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/device/builtincard.h"
#include "platform/protocol/frame.h"

namespace {

using namespace protocol;
using Bytes = std::vector<std::uint8_t>;

// The single answer to `request`, decoded.
ReaderFrame answerTo(device::DeviceModel& model, const Bytes& request, int hostSpeed = 115200) {
    const auto sent = model.receive(request, hostSpeed);
    // ASSERT macros need a void function, so this only records the failure; the check below then
    // returns a default frame instead of indexing an empty list.
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return {};
    const auto decoded = decodeReaderFrame(sent[0].bytes);
    EXPECT_EQ(decoded.status, DecodeStatus::Complete);
    return decoded.frame;
}

TEST(DeviceModelTest, AnswersBrokenAndUnknownCommandsWithTheirStatus) {
    device::DeviceModel model(device::builtinCard());
    Bytes badChecksum = encodeHostFrame(command::kModuleStatus);
    // Flipping one bit of the last byte breaks the checksum and leaves the rest of the frame as
    // encoded.
    badChecksum.back() ^= 0x01;
    EXPECT_EQ(answerTo(model, badChecksum).sw3, sw3::kChecksumError);
    Bytes badLength = encodeHostFrame(command::kModuleStatus);
    // The final byte stays as encoded, so the test also pins which verdict is given: a length
    // error, not a checksum error.
    badLength[6] = 0x01;
    EXPECT_EQ(answerTo(model, badLength).sw3, sw3::kLengthError);
    EXPECT_EQ(answerTo(model, encodeHostFrame(Command{0x42, 0x00})).sw3, sw3::kCommandError);
    // 0x60 with 0x04 is accepted in the speed test below; 0x05 checks that a known first byte with
    // an unsupported second one is still refused.
    EXPECT_EQ(answerTo(model, encodeHostFrame(Command{0x60, 0x05})).sw3, sw3::kCommandError);
    // No card has been selected on this model, so the read is refused. After a find and a select
    // the same command gets kNoContent, as the split-frame test shows.
    EXPECT_EQ(answerTo(model, encodeHostFrame(command::kReadAppendedAddress)).sw3,
              sw3::kCommandError);
    // A whole command still gets its answer after all that.
    const auto id = answerTo(model, encodeHostFrame(command::kModuleIdentifier));
    EXPECT_EQ(id.sw3, sw3::kSuccess);
    EXPECT_EQ(id.data.size(), 16u);
}

TEST(DeviceModelTest, AnswersASpeedChangeAtTheOldSpeedThenSwitches) {
    device::DeviceModel model(device::builtinCard());
    const auto sent = model.receive(encodeHostFrame(Command{0x60, 0x04}), 115200);
    ASSERT_EQ(sent.size(), 1u);
    // The answer carries its own speed because the model has already moved to 9600 when receive
    // returns; a host still listening at 115200 must be able to read it.
    EXPECT_EQ(sent[0].speed, 115200);
    EXPECT_EQ(model.speed(), 9600);
    // Bytes at the old speed are noise now; at the new one they are heard.
    EXPECT_TRUE(model.receive(encodeHostFrame(command::kModuleStatus), 115200).empty());
    EXPECT_EQ(answerTo(model, encodeHostFrame(command::kModuleStatus), 9600).sw3, sw3::kSuccess);
}

TEST(DeviceModelTest, AssemblesCommandsSplitAcrossReceivesAndAnswersEachInOrder) {
    device::DeviceModel model(device::builtinCard());
    Bytes stream = encodeHostFrame(command::kFindCard);
    const Bytes select = encodeHostFrame(command::kSelectCard);
    stream.insert(stream.end(), select.begin(), select.end());
    // Four bytes do not complete the first frame, so nothing is answered, but the model has to
    // keep them: the next call passes only the remainder.
    EXPECT_TRUE(model.receive(std::span(stream).first(4), 115200).empty());
    const auto sent = model.receive(std::span(stream).subspan(4), 115200);
    // One receive may complete several frames. The rest of the find and the whole select arrive
    // together and give two answers, in the order sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(decodeReaderFrame(sent[0].bytes).frame.sw3, sw3::kCardFound);
    EXPECT_EQ(decodeReaderFrame(sent[1].bytes).frame.sw3, sw3::kSuccess);
    EXPECT_TRUE(model.cardSelected());
    EXPECT_EQ(answerTo(model, encodeHostFrame(command::kReadAppendedAddress)).sw3, sw3::kNoContent);
}

// What the device heard, which drivers wait on: every whole frame, answered
// or not, and each command; a half frame, bytes at another speed and a
// frame with a bad checksum are no command.
TEST(DeviceModelTest, CountsTheFramesAndCommandsItHeard) {
    device::DeviceModel model(device::builtinCard());
    Bytes stream = encodeHostFrame(command::kFindCard);
    const Bytes select = encodeHostFrame(command::kSelectCard);
    stream.insert(stream.end(), select.begin(), select.end());
    // Holding back the last two bytes leaves one whole frame, the find, and an unfinished select
    // that must not be counted yet.
    model.receive(std::span(stream).first(stream.size() - 2), 115200);  // the select cut short
    EXPECT_EQ(model.framesHeard(), 1u);
    EXPECT_EQ(model.commandsHeard(command::kFindCard), 1u);
    EXPECT_EQ(model.commandsHeard(command::kSelectCard), 0u);
    model.receive(std::span(stream).last(2), 115200);
    EXPECT_EQ(model.commandsHeard(command::kSelectCard), 1u);

    model.receive(encodeHostFrame(command::kFindCard), 9600);  // noise at another speed
    Bytes badChecksum = encodeHostFrame(command::kFindCard);
    badChecksum.back() ^= 0x01;
    model.receive(badChecksum, 115200);
    // The three are the find, the completed select and the frame with the bad checksum. The one
    // sent at 9600 adds nothing, and the find count stays at 1 because neither later copy was a
    // valid command.
    EXPECT_EQ(model.framesHeard(), 3u);
    EXPECT_EQ(model.commandsHeard(command::kFindCard), 1u);

    // Silence suppresses the answer but not the counting, so a driver can still see that its
    // command arrived.
    model.setFault(device::Fault::Silence, true);
    EXPECT_TRUE(model.receive(encodeHostFrame(command::kReadBase), 115200).empty());
    EXPECT_EQ(model.framesHeard(), 4u);
    EXPECT_EQ(model.commandsHeard(command::kReadBase), 1u);
    // The two read commands are counted separately, so a plain read must not show up under the
    // fingerprint variant.
    EXPECT_EQ(model.commandsHeard(command::kReadBaseWithFingerprint), 0u);
}

TEST(DeviceModelTest, CardTakenAwayOrSwappedNeedsANewSearchAndReadsTheCardNowInTheField) {
    device::DeviceModel model(device::builtinCard());
    device::CardImage other = device::builtinCard();
    // Two changed bytes make this text differ from the built-in card's. The ASSERT_NE below guards
    // that, since with equal texts the final search could not tell which card was read.
    other.text[0] = 0x41;
    other.text[1] = 0x00;
    ASSERT_NE(other.text, model.card().text);

    ASSERT_EQ(answerTo(model, encodeHostFrame(command::kFindCard)).sw3, sw3::kCardFound);
    ASSERT_EQ(answerTo(model, encodeHostFrame(command::kSelectCard)).sw3, sw3::kSuccess);
    // The card disappears while it is selected, so the next find must report kNoCard. Clearing the
    // fault puts it back, and the test then searches and selects afresh.
    model.setFault(device::Fault::NoCard, true);
    EXPECT_EQ(answerTo(model, encodeHostFrame(command::kFindCard)).sw3, sw3::kNoCard);
    model.setFault(device::Fault::NoCard, false);

    ASSERT_EQ(answerTo(model, encodeHostFrame(command::kFindCard)).sw3, sw3::kCardFound);
    ASSERT_EQ(answerTo(model, encodeHostFrame(command::kSelectCard)).sw3, sw3::kSuccess);
    // Swapping the card drops the selection at once, so the read below is refused until another
    // find and select have succeeded.
    model.setCard(other);
    EXPECT_FALSE(model.cardSelected());
    EXPECT_EQ(answerTo(model, encodeHostFrame(command::kReadBase)).sw3, sw3::kCommandError);
    ASSERT_EQ(answerTo(model, encodeHostFrame(command::kFindCard)).sw3, sw3::kCardFound);
    ASSERT_EQ(answerTo(model, encodeHostFrame(command::kSelectCard)).sw3, sw3::kSuccess);
    const auto read = answerTo(model, encodeHostFrame(command::kReadBase));
    EXPECT_EQ(read.sw3, sw3::kSuccess);
    // Looks for the new card's whole text as one unbroken run anywhere in the reply, so the test
    // does not depend on where the text starts.
    EXPECT_NE(std::search(read.data.begin(), read.data.end(), other.text.begin(), other.text.end()),
              read.data.end());
}

}  // namespace
