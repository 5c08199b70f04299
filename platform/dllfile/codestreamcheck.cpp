/*
 * Walks the markers of a JPEG 2000 codestream without decoding image data, and tells streams that
 * break the format (corrupt) from those that use sizes or options beyond the limits accepted here
 * (unsupported). Control runs from SIZ through the main header to the first SOT, then from one
 * tile part to the next. A single ByteReader carries the position through all the steps. Because
 * it yields zeros past the end instead of stopping, the steps have to test its overrun flag or the
 * bytes left.
 */
#include "codestreamcheck.h"

namespace dllfile {
namespace {

// Marker codes (ISO/IEC 15444-1, Annex A).
constexpr std::uint16_t kSOC = 0xFF4F;
constexpr std::uint16_t kSIZ = 0xFF51;
constexpr std::uint16_t kCOD = 0xFF52;
constexpr std::uint16_t kCOC = 0xFF53;
constexpr std::uint16_t kQCD = 0xFF5C;
constexpr std::uint16_t kQCC = 0xFF5D;
constexpr std::uint16_t kCOM = 0xFF64;
constexpr std::uint16_t kSOT = 0xFF90;
constexpr std::uint16_t kSOD = 0xFF93;
constexpr std::uint16_t kEOC = 0xFFD9;

constexpr std::uint8_t kSampleUnsigned8 = 0x07;  // Ssiz: unsigned, depth 8
constexpr std::uint16_t kMaxRsiz = 2;            // no profile, Profile-0, Profile-1
constexpr unsigned kMaxLevelsInStandard = 32;
// Each decomposition level adds three bands to the one lowest band, so two levels would make 7.
constexpr unsigned kMaxQuantBands = 3 * kMaxDecompositionLevels + 1;

// Bounds-checked big-endian reader over a byte range. Every read past the
// end yields zero and marks the reader as overrun.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::size_t size() const { return m_bytes.size(); }
    std::size_t pos() const { return m_pos; }
    // seek can place the position past the end, where the plain subtraction would wrap to a huge
    // count.
    std::size_t left() const { return m_pos <= m_bytes.size() ? m_bytes.size() - m_pos : 0; }
    bool overrun() const { return m_overrun; }
    void seek(std::size_t pos) {
        m_pos = pos;
        if (pos > m_bytes.size()) m_overrun = true;
    }

    std::uint8_t u8() {
        if (left() < 1) {
            m_overrun = true;
            return 0;
        }
        return m_bytes[m_pos++];
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>((u8() << 8) | u8()); }
    std::uint32_t u32() {
        const std::uint32_t high = u16();
        return (high << 16) | u16();
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
    bool m_overrun = false;
};

// SPcod / SPcoc: decomposition levels, code-block size and style, transform.
UnpackResult checkCodingStyle(ByteReader& in) {
    const unsigned levels = in.u8();
    const unsigned xcb = in.u8();
    const unsigned ycb = in.u8();
    const unsigned style = in.u8();
    const unsigned transform = in.u8();
    // The code-block sizes are stored as exponents less 2, so a sum of 8 caps a block at 4,096
    // samples. Values 4 and 4 mean 64 by 64 and pass; 5 and 4 add up to 9 and fail.
    if (levels > kMaxLevelsInStandard || xcb > 8 || ycb > 8 || xcb + ycb > 8 || transform > 1)
        return kUnpackCorrupt;
    // Level counts up to 32 are legal in the standard, so one above the local limit is unsupported
    // and not corrupt.
    if (levels > kMaxDecompositionLevels || (style & 0xC0) != 0) return kUnpackUnsupported;
    return kUnpackOk;
}

UnpackResult checkCod(ByteReader& in, std::size_t length) {
    const unsigned scod = in.u8();
    const unsigned progression = in.u8();
    const unsigned layers = in.u16();
    const unsigned mct = in.u8();
    if ((scod & ~0x07u) != 0 || progression > 4 || layers == 0 || mct > 1) return kUnpackCorrupt;
    if ((scod & 0x01) != 0 || layers > kMaxLayers) return kUnpackUnsupported;  // precinct sizes
    // The fields above take 5 bytes and the coding style another 5. Precinct sizes would make the
    // segment longer, so their flag has to be tested first for such a stream to count as
    // unsupported.
    if (length != 10) return kUnpackCorrupt;
    return checkCodingStyle(in);
}

UnpackResult checkCoc(ByteReader& in, std::size_t length) {
    const unsigned component = in.u8();
    const unsigned scoc = in.u8();
    if (component >= kPhotoComponents || scoc > 1) return kUnpackCorrupt;
    if (scoc != 0) return kUnpackUnsupported;  // precinct sizes
    // One byte for the component, one for Scoc and five for the coding style.
    if (length != 7) return kUnpackCorrupt;
    return checkCodingStyle(in);
}

// Sqcd/Sqcc and the step sizes that follow, `length` bytes in all.
UnpackResult checkQuantization(ByteReader& in, std::size_t length) {
    // The low five bits hold the style; the upper three hold the guard bits, which are not
    // checked.
    const unsigned style = in.u8() & 0x1F;
    // Both callers make sure that `length` is at least 2, so this neither wraps nor gives zero.
    const std::size_t steps = length - 1;
    std::size_t bands = 0;
    // Style 0 stores one byte for each band, style 1 a single two-byte step from which the others
    // are derived, and style 2 two bytes for each band. With `length` 8, style 0 has 7 bands,
    // while style 2 is corrupt because 7 bytes do not pair up.
    if (style == 0) {
        bands = steps;
    } else if (style == 1) {
        if (steps != 2) return kUnpackCorrupt;
        bands = 1;
    } else if (style == 2) {
        if (steps % 2 != 0) return kUnpackCorrupt;
        bands = steps / 2;
    } else {
        return kUnpackCorrupt;
    }
    if (bands == 0) return kUnpackCorrupt;
    if (bands > kMaxQuantBands) return kUnpackUnsupported;
    return kUnpackOk;
}

UnpackResult checkQcd(ByteReader& in, std::size_t length) {
    if (length < 2) return kUnpackCorrupt;
    return checkQuantization(in, length);
}

UnpackResult checkQcc(ByteReader& in, std::size_t length) {
    // The least content is the component, the style and one step byte. The component byte is then
    // taken off the length passed on.
    if (length < 3) return kUnpackCorrupt;
    if (in.u8() >= kPhotoComponents) return kUnpackCorrupt;
    return checkQuantization(in, length - 1);
}

// Records what one header has held so far, so that a second COD or QCD in the same header is
// refused.
struct HeaderMarkers {
    bool cod = false;
    bool qcd = false;
};

// Walks marker segments from `in`'s position up to (not including) the
// marker `end`, which is left unread; `in` then stands on it.
UnpackResult walkHeader(ByteReader& in, std::uint16_t end, HeaderMarkers& seen) {
    for (;;) {
        if (in.left() < 2) return kUnpackCorrupt;
        const std::size_t markerAt = in.pos();
        const std::uint16_t marker = in.u16();
        if (marker == end) {
            in.seek(markerAt);
            return kUnpackOk;
        }
        if (marker < 0xFF00) return kUnpackCorrupt;
        const std::size_t length = in.u16();
        // The length field counts its own two bytes but not the marker, so 2 is the least.
        // Comparing the remainder with left() keeps `next` inside the data.
        if (length < 2 || length - 2 > in.left()) return kUnpackCorrupt;
        const std::size_t content = length - 2;
        const std::size_t next = in.pos() + content;
        UnpackResult result = kUnpackOk;
        switch (marker) {
            case kCOD:
                if (seen.cod) return kUnpackCorrupt;
                seen.cod = true;
                result = checkCod(in, content);
                break;
            case kQCD:
                if (seen.qcd) return kUnpackCorrupt;
                seen.qcd = true;
                result = checkQcd(in, content);
                break;
            case kCOC:
                result = checkCoc(in, content);
                break;
            case kQCC:
                result = checkQcc(in, content);
                break;
            case kCOM:
                break;
            default:
                // The marker in `end` was handled above, so an SOT seen here stands inside a
                // tile-part header. These four are known markers in the wrong place; others may be
                // legal but are not handled.
                return marker == kSOT || marker == kSOD || marker == kEOC || marker == kSIZ
                           ? kUnpackCorrupt
                           : kUnpackUnsupported;
        }
        if (result != kUnpackOk) return result;
        if (in.overrun() || in.pos() > next) return kUnpackCorrupt;
        // Step sizes and comment text are left unread by the checks, so this jump is what reaches
        // the next marker.
        in.seek(next);
    }
}

UnpackResult checkSiz(ByteReader& in, unsigned& tiles) {
    const std::size_t length = in.u16();
    const std::uint16_t rsiz = in.u16();
    const std::uint32_t width = in.u32();
    const std::uint32_t height = in.u32();
    const std::uint32_t imageX = in.u32();
    const std::uint32_t imageY = in.u32();
    const std::uint32_t tileWidth = in.u32();
    const std::uint32_t tileHeight = in.u32();
    const std::uint32_t tileX = in.u32();
    const std::uint32_t tileY = in.u32();
    const unsigned components = in.u16();
    // The fixed fields take 38 bytes with the length itself, and each component adds three: three
    // components make 47.
    if (in.overrun() || length != 38 + 3 * components) return kUnpackCorrupt;
    if (width != kPhotoWidth || height != kPhotoHeight || imageX != 0 || imageY != 0 ||
        tileX != 0 || tileY != 0 || components != kPhotoComponents || rsiz > kMaxRsiz)
        return kUnpackUnsupported;
    // Must come before the divisions below.
    if (tileWidth == 0 || tileHeight == 0) return kUnpackCorrupt;
    // Rounds up, so that a partly covered tile counts: a width of 100 with tiles of 64 gives 163 /
    // 64 = 2. The sum is made in 64 bits because a tile size near the 32-bit limit would wrap it.
    const std::uint64_t across = (kPhotoWidth + std::uint64_t{tileWidth} - 1) / tileWidth;
    const std::uint64_t down = (kPhotoHeight + std::uint64_t{tileHeight} - 1) / tileHeight;
    if (across * down > kMaxTiles) return kUnpackUnsupported;
    tiles = static_cast<unsigned>(across * down);
    for (unsigned c = 0; c < kPhotoComponents; ++c) {
        const std::uint8_t depth = in.u8();
        const std::uint8_t dx = in.u8();
        const std::uint8_t dy = in.u8();
        // A zero sampling step is invalid, while a step above 1 is legal subsampling that is not
        // accepted here.
        if (dx == 0 || dy == 0) return kUnpackCorrupt;
        if (depth != kSampleUnsigned8 || dx != 1 || dy != 1) return kUnpackUnsupported;
    }
    return in.overrun() ? kUnpackCorrupt : kUnpackOk;
}

// The tile parts from the first SOT on.
UnpackResult walkTileParts(ByteReader& in, unsigned tiles) {
    for (;;) {
        // The tile part's length counts from the first byte of its SOT marker, so that position is
        // kept.
        const std::size_t sotAt = in.pos();
        if (in.u16() != kSOT || in.u16() != 10) return kUnpackCorrupt;
        const unsigned tile = in.u16();
        const std::uint32_t partLength = in.u32();
        in.u8();  // TPsot
        in.u8();  // TNsot
        if (in.overrun() || tile >= tiles) return kUnpackCorrupt;
        // Starts afresh for each tile part, so a COD or QCD may appear again after the main
        // header's; neither is required here.
        HeaderMarkers seen;
        const UnpackResult header = walkHeader(in, kSOD, seen);
        if (header != kUnpackOk) return header;
        if (partLength == 0) return kUnpackOk;    // the last tile part runs to EOC
        const std::size_t dataAt = in.pos() + 2;  // after SOD
        // The part must reach past its own SOD and stay inside the data. With SOT at 100 and SOD
        // right after its 12 bytes, dataAt is 114 and the least length is 14, so each pass also
        // moves forward.
        if (partLength < dataAt - sotAt || partLength > in.size() - sotAt) return kUnpackCorrupt;
        in.seek(sotAt + partLength);
        if (in.left() < 2) return kUnpackCorrupt;  // no room for the next SOT or EOC
        const std::size_t nextAt = in.pos();
        const std::uint16_t next = in.u16();
        if (next == kEOC) return kUnpackOk;
        if (next != kSOT) return kUnpackCorrupt;
        // Steps back because the next pass reads the SOT marker itself.
        in.seek(nextAt);
    }
}

}  // namespace

UnpackResult checkCodestream(std::span<const std::uint8_t> codestream) {
    ByteReader in(codestream);
    // SIZ must follow SOC directly. Input too short for both markers reads as zeros and fails here
    // as well.
    if (in.u16() != kSOC || in.u16() != kSIZ) return kUnpackNotCodestream;
    unsigned tiles = 0;
    UnpackResult result = checkSiz(in, tiles);
    if (result != kUnpackOk) return result;
    HeaderMarkers seen;
    result = walkHeader(in, kSOT, seen);
    if (result != kUnpackOk) return result;
    // The header walk refuses repeats but not absence, so both are required here.
    if (!seen.cod || !seen.qcd) return kUnpackCorrupt;
    return walkTileParts(in, tiles);
}

}  // namespace dllfile
