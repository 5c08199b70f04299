#include <windows.h>

#include "testimage.h"

namespace testimage {

std::optional<Image> readPicture(const std::filesystem::path& file) {
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0,
                                                     LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (bitmap == nullptr) return std::nullopt;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    Image image{info.bmWidth, info.bmHeight, {}};

    // Top row first, 32 bits a pixel, as the system converts it.
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = info.bmWidth;
    request.bmiHeader.biHeight = -info.bmHeight;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgrx(std::size_t(info.bmWidth) * info.bmHeight * 4);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(info.bmHeight), bgrx.data(),
                               &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    if (rows != info.bmHeight) return std::nullopt;
    for (std::size_t i = 0; i < bgrx.size(); i += 4)
        image.rgb.insert(image.rgb.end(), {bgrx[i + 2], bgrx[i + 1], bgrx[i]});
    return image;
}

}  // namespace testimage
