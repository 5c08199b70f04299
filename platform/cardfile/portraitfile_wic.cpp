// Portraits read with the Windows Imaging Component (any format it has a
// decoder for: PNG, BMP, JPEG, ...), laid on white and scaled with its Fant
// interpolation to cover the frame.
#include <windows.h>

#include <wincodec.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cardbuild.h"

namespace cardfile {
namespace {

// Owns one reference to a COM object.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (m_p) m_p->Release();
    }
    // A copy would release the same reference a second time.
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    // For the out-parameters of COM calls. Use it on an empty ComRef only: a pointer already held
    // would be overwritten without being released.
    T** put() { return &m_p; }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }

private:
    T* m_p = nullptr;
};

// COM for this thread while in scope; whatever mode the thread had is kept.
class ComScope {
public:
    // The result is kept because only a successful call, S_FALSE included, must be balanced by
    // CoUninitialize. On a thread already set to another mode the call fails, and COM stays usable
    // in that mode.
    ComScope() : m_result(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(m_result)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_result;
};

// The first frame of `file` as 8-bit BGRA (not premultiplied).
bool decode(IWICImagingFactory* factory, const std::filesystem::path& file, UINT& width,
            UINT& height, std::vector<std::uint8_t>& bgra) {
    // Each object is made from the one before it, and the || chain stops at the first failure, so
    // no empty reference is used.
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICBitmapSource> converted;
    if (FAILED(factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ,
                                                  WICDecodeMetadataCacheOnDemand, decoder.put())) ||
        FAILED(decoder->GetFrame(0, frame.put())) ||
        FAILED(
            WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), converted.put())) ||
        FAILED(converted->GetSize(&width, &height)) || width == 0 || height == 0 || width > 16384 ||
        height > 16384)
        return false;
    // The limit of 16384 a side keeps the byte count within a UINT: 16384 * 16384 * 4 is 2^30.
    bgra.resize(std::size_t{width} * height * 4);
    // A stride of width * 4 leaves no padding, so onWhite can walk the buffer four bytes at a
    // time.
    return SUCCEEDED(
        converted->CopyPixels(nullptr, width * 4, static_cast<UINT>(bgra.size()), bgra.data()));
}

// BGRA laid on white, as 8-bit BGR.
std::vector<std::uint8_t> onWhite(const std::vector<std::uint8_t>& bgra) {
    std::vector<std::uint8_t> bgr;
    bgr.reserve(bgra.size() / 4 * 3);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        // Alpha is the fourth byte of each pixel. A value of 100 at alpha 200 becomes (20000 +
        // 14025 + 127) / 255 = 133.
        const int alpha = bgra[i + 3];
        for (int c = 0; c < 3; ++c)
            bgr.push_back(
                static_cast<std::uint8_t>((bgra[i + c] * alpha + 255 * (255 - alpha) + 127) / 255));
    }
    return bgr;
}

}  // namespace

std::optional<RawImage> loadPortrait(const std::filesystem::path& file, std::string* error) {
    // Returns std::nullopt itself, which converts to the optional result, so a single return
    // statement both reports and leaves.
    const auto failed = [&](const char* reason) {
        if (error) *error = fileDisplayName(file) + ": " + reason;
        return std::nullopt;
    };
    // Declared ahead of the COM references so that it is destroyed after them: they must be
    // released before CoUninitialize runs.
    const ComScope com;
    ComRef<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(factory.put()))))
        return failed("cannot read portrait image (the Windows Imaging Component is unavailable)");

    UINT width = 0, height = 0;
    std::vector<std::uint8_t> bgra;
    if (!decode(factory.get(), file, width, height, bgra))
        return failed("cannot read portrait image (missing, or not an image format Windows reads)");
    // White is laid in at full size, before scaling, so that the scaler does not mix in colours
    // hidden under transparent pixels.
    std::vector<std::uint8_t> bgr = onWhite(bgra);

    // The smallest size of the picture's aspect ratio that covers the frame.
    UINT coverWidth = static_cast<UINT>(std::uint64_t{kPortraitHeight} * width / height);
    UINT coverHeight = kPortraitHeight;
    // A 400 x 300 picture gets 126 * 400 / 300 = 168 columns and keeps the height of 126. A 300 x
    // 600 one would get only 63, so its width is set to 102 and its height to 102 * 600 / 300 =
    // 204. The products are formed in 64 bits and the quotients rounded down.
    if (coverWidth < static_cast<UINT>(kPortraitWidth)) {
        coverWidth = kPortraitWidth;
        coverHeight = static_cast<UINT>(std::uint64_t{kPortraitWidth} * height / width);
    }
    ComRef<IWICBitmap> flat;
    ComRef<IWICBitmapScaler> scaler;
    std::vector<std::uint8_t> framed(std::size_t{kPortraitWidth} * kPortraitHeight * 3);
    // The subtractions are unsigned but cannot wrap, since neither side is below the frame's: the
    // width is raised to 102 when short, and that happens only for pictures tall enough to give
    // 126 rows or more. A width of 168 gives an offset of 33.
    const WICRect crop{static_cast<INT>((coverWidth - kPortraitWidth) / 2),
                       static_cast<INT>((coverHeight - kPortraitHeight) / 2), kPortraitWidth,
                       kPortraitHeight};
    // The scaler computes its pixels when CopyPixels asks for them, and only the crop rectangle is
    // asked for. The stride of 102 * 3 leaves no padding, as RawImage requires.
    if (FAILED(factory->CreateBitmapFromMemory(width, height, GUID_WICPixelFormat24bppBGR,
                                               width * 3, static_cast<UINT>(bgr.size()), bgr.data(),
                                               flat.put())) ||
        FAILED(factory->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(flat.get(), coverWidth, coverHeight,
                                  WICBitmapInterpolationModeFant)) ||
        FAILED(scaler->CopyPixels(&crop, kPortraitWidth * 3, static_cast<UINT>(framed.size()),
                                  framed.data())))
        return failed("cannot scale portrait image");

    RawImage portrait{kPortraitWidth, kPortraitHeight, 3, std::move(framed)};
    // Green is in the middle in both orders, so swapping the outer bytes of each triple is enough.
    for (std::size_t i = 0; i < portrait.samples.size(); i += 3)
        std::swap(portrait.samples[i], portrait.samples[i + 2]);  // BGR to RGB
    return portrait;
}

}  // namespace cardfile
