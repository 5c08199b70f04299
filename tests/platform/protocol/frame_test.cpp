// The frame codec and record layout, log-reader style: one valid frame, and
// each case breaks one thing about it and checks the exact outcome.
#include "platform/protocol/frame.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/protocol/records.h"

namespace {

using namespace protocol;
using Bytes = std::vector<std::uint8_t>;

// AA AA AA 96 69 | 00 07 | 00 00 90 | 01 02 03 | checksum
Bytes validFrame() {
    return encodeReaderFrame(sw3::kSuccess, Bytes{0x01, 0x02, 0x03});
}

TEST(ReaderFrameTest, EncodesTheDocumentedLayout) {
    const Bytes expected{
        0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x07,
        0x00, 0x00, 0x90, 0x01, 0x02, 0x03, 0x00 ^ 0x07 ^ 0x90 ^ 0x01 ^ 0x02 ^ 0x03};
    EXPECT_EQ(validFrame(), expected);
    const Bytes host{0xAA, 0xAA, 0xAA, 0x96, 0x69,
                     0x00, 0x03, 0x30, 0x10, 0x00 ^ 0x03 ^ 0x30 ^ 0x10};
    EXPECT_EQ(encodeHostFrame(command::kReadBaseWithFingerprint), host);
}

TEST(ReaderFrameTest, DecodesAValidFrame) {
    const Bytes frame = validFrame();
    const auto d = decodeReaderFrame(frame);
    ASSERT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(d.skipped, 0u);
    EXPECT_EQ(d.consumed, frame.size());
    EXPECT_EQ(d.frame.sw3, 0x90);
    EXPECT_EQ(d.frame.data, (Bytes{1, 2, 3}));
}

struct Break {
    const char* name;
    std::size_t offset;  // byte of the valid frame to change
    std::uint8_t value;
    DecodeStatus status;
    std::size_t skipped;
    std::size_t consumed;
    std::size_t missing;
};

class ReaderFrameBreakTest : public testing::TestWithParam<Break> {};

TEST_P(ReaderFrameBreakTest, GivesTheExactOutcome) {
    const Break& b = GetParam();
    Bytes frame = validFrame();
    frame[b.offset] = b.value;
    const auto d = decodeReaderFrame(frame);
    EXPECT_EQ(d.status, b.status);
    EXPECT_EQ(d.skipped, b.skipped);
    EXPECT_EQ(d.consumed, b.consumed);
    EXPECT_EQ(d.missing, b.missing);
}

// The valid frame is 14 bytes; none of its bytes after the preamble is AA.
INSTANTIATE_TEST_SUITE_P(
    OneByte, ReaderFrameBreakTest,
    testing::Values(
        // A broken preamble is garbage: everything is skipped, a new header awaited.
        Break{"FirstPreambleByte", 0, 0x55, DecodeStatus::Incomplete, 14, 14, 7},
        Break{"PreambleByte96", 3, 0x97, DecodeStatus::Incomplete, 14, 14, 7},
        Break{"PreambleByte69", 4, 0x68, DecodeStatus::Incomplete, 14, 14, 7},
        Break{"LengthBelowMinimum", 6, 0x03, DecodeStatus::BadLength, 0, 7, 0},
        Break{"LengthAboveMaximum", 5, 0x10, DecodeStatus::BadLength, 0, 7, 0},
        Break{"LengthOneLonger", 6, 0x08, DecodeStatus::Incomplete, 0, 0, 1},
        Break{"LengthOneShorter", 6, 0x06, DecodeStatus::BadChecksum, 0, 13, 0},
        Break{"StatusWord", 9, 0x9F, DecodeStatus::BadChecksum, 0, 14, 0},
        Break{"DataByte", 11, 0x00, DecodeStatus::BadChecksum, 0, 14, 0},
        Break{"Checksum", 13, 0x00, DecodeStatus::BadChecksum, 0, 14, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderFrameTest, TruncatedFrameAsksForExactlyTheMissingBytes) {
    const Bytes frame = validFrame();
    for (std::size_t keep = 0; keep < frame.size(); ++keep) {
        const auto d = decodeReaderFrame(std::span(frame).first(keep));
        ASSERT_EQ(d.status, DecodeStatus::Incomplete) << keep;
        EXPECT_EQ(d.skipped, 0u) << keep;
        EXPECT_EQ(d.missing, keep < kHeaderBytes ? kHeaderBytes - keep : frame.size() - keep)
            << keep;
    }
}

TEST(ReaderFrameTest, ResynchronisesAfterGarbage) {
    struct Case {
        Bytes garbage;
        std::size_t skipped;
    };
    const Case cases[] = {
        {{0x00, 0x13}, 2},
        {{0xAA, 0xAA, 0xAA, 0x96}, 4},        // a preamble broken off before its last byte
        {{0xAA}, 1},                          // one AA too many: AA AA AA AA 96 69
        {{0xAA, 0xAA, 0x96, 0x69, 0x55}, 5},  // a preamble missing its first byte
    };
    for (const auto& c : cases) {
        Bytes stream = c.garbage;
        const Bytes frame = validFrame();
        stream.insert(stream.end(), frame.begin(), frame.end());
        const auto d = decodeReaderFrame(stream);
        ASSERT_EQ(d.status, DecodeStatus::Complete) << testing::PrintToString(c.garbage);
        EXPECT_EQ(d.skipped, c.skipped);
        EXPECT_EQ(d.consumed, c.skipped + frame.size());
        EXPECT_EQ(d.frame.data, (Bytes{1, 2, 3}));
    }
}

TEST(ReaderFrameTest, KeepsAPartialPreambleAtTheEnd) {
    const auto d = decodeReaderFrame(Bytes{0x01, 0x02, 0xAA, 0xAA});
    EXPECT_EQ(d.status, DecodeStatus::Incomplete);
    EXPECT_EQ(d.skipped, 2u);
    EXPECT_EQ(d.missing, 5u);
    EXPECT_EQ(decodeReaderFrame(Bytes{}).missing, kHeaderBytes);
}

TEST(ReaderFrameTest, ConsumesOnlyTheFirstOfTwoFrames) {
    Bytes stream = validFrame();
    const Bytes second = encodeReaderFrame(sw3::kNoCard);
    stream.insert(stream.end(), second.begin(), second.end());
    const auto first = decodeReaderFrame(stream);
    ASSERT_EQ(first.status, DecodeStatus::Complete);
    EXPECT_EQ(first.consumed, validFrame().size());
    const auto next = decodeReaderFrame(std::span(stream).subspan(first.consumed));
    ASSERT_EQ(next.status, DecodeStatus::Complete);
    EXPECT_EQ(next.frame.sw3, sw3::kNoCard);
    EXPECT_TRUE(next.frame.data.empty());
}

TEST(HostFrameTest, RoundTripsAndChecksLengthBounds) {
    const Bytes frame = encodeHostFrame(Command{0x60, 0x04}, Bytes{0x42});
    const auto d = decodeHostFrame(frame);
    ASSERT_EQ(d.status, DecodeStatus::Complete);
    EXPECT_EQ(d.frame.command, (Command{0x60, 0x04}));
    EXPECT_EQ(d.frame.data, Bytes{0x42});

    Bytes tooShort = frame;
    tooShort[6] = 0x02;  // no room for command and parameter
    EXPECT_EQ(decodeHostFrame(tooShort).status, DecodeStatus::BadLength);
    Bytes tooLong = frame;
    tooLong[5] = 0x01;  // 0x0104 > the host maximum of 256
    EXPECT_EQ(decodeHostFrame(tooLong).status, DecodeStatus::BadLength);
}

// splitRecords over a 30 10 answer with text 4, photo 2, fingerprint 1 bytes.
struct RecordCase {
    const char* name;
    Bytes data;
    bool ok;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class SplitRecordsTest : public testing::TestWithParam<RecordCase> {};

TEST_P(SplitRecordsTest, AcceptsOnlyLengthsThatFitBuffersAndFrame) {
    const auto& c = GetParam();
    const auto records = splitRecords(c.data, true);
    EXPECT_EQ(records.has_value(), c.ok);
}

Bytes recordData(std::size_t text, std::size_t photo, std::size_t fingerprint, int sizeChange = 0) {
    Bytes out{static_cast<std::uint8_t>(text >> 8),        static_cast<std::uint8_t>(text),
              static_cast<std::uint8_t>(photo >> 8),       static_cast<std::uint8_t>(photo),
              static_cast<std::uint8_t>(fingerprint >> 8), static_cast<std::uint8_t>(fingerprint)};
    out.resize(
        static_cast<std::size_t>(static_cast<long>(6 + text + photo + fingerprint) + sizeChange),
        0x5A);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SplitRecordsTest,
    testing::Values(RecordCase{"Exact", recordData(4, 2, 1), true},
                    RecordCase{"AllAtTheirMaximum", recordData(256, 1024, 1024), true},
                    RecordCase{"TextOverBuffer", recordData(257, 0, 0), false},
                    RecordCase{"PhotoOverBuffer", recordData(0, 1025, 0), false},
                    RecordCase{"FingerprintOverBuffer", recordData(0, 0, 1025), false},
                    RecordCase{"DataLongerThanDeclared", recordData(4, 2, 1, +1), false},
                    RecordCase{"DataShorterThanDeclared", recordData(4, 2, 1, -1), false},
                    RecordCase{"NoLengthFields", Bytes{0x00, 0x04, 0x00}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitRecordsTest, SplitsWhatJoinRecordsBuilt) {
    const Bytes text{1, 2, 3}, photo{4, 5}, fingerprint{6};
    const Bytes data = joinRecords(text, photo, std::span<const std::uint8_t>(fingerprint));
    const auto records = splitRecords(data, true);
    ASSERT_TRUE(records);
    EXPECT_EQ(Bytes(records->text.begin(), records->text.end()), text);
    EXPECT_EQ(Bytes(records->photo.begin(), records->photo.end()), photo);
    EXPECT_EQ(Bytes(records->fingerprint.begin(), records->fingerprint.end()), fingerprint);
    // The same bytes read as a 30 01 answer do not fit: the lengths disagree.
    EXPECT_FALSE(splitRecords(data, false));
}

}  // namespace
