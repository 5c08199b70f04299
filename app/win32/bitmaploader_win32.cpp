#include "app/win32/bitmaploader_win32.h"

#include <cstdint>
#include <vector>

#include "base/platformerror.h"
#include "base/systemmessage.h"
#include "base/widetext_win32.h"
#include "photo/bitmapcheck.h"

namespace app {
namespace {

// Far above any bitmap the program shows; a larger file is not read.
constexpr LONGLONG kLargestFile = 64 * 1024 * 1024;

[[noreturn]] void fail(const std::filesystem::path& file, const std::wstring& reason) {
    throw base::PlatformError(
        base::utf8FromWide(L"Cannot load the picture \"" + file.wstring() + L"\": " + reason));
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& file) {
    FileHandle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.get() == INVALID_HANDLE_VALUE) fail(file, base::systemMessageText(GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle.get(), &size)) fail(file, base::systemMessageText(GetLastError()));
    if (size.QuadPart > kLargestFile) fail(file, L"the file is too large for a picture");
    std::vector<std::uint8_t> bytes(std::size_t(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!ReadFile(handle.get(), bytes.data(), DWORD(bytes.size()), &read, nullptr) ||
         read != bytes.size()))
        fail(file, base::systemMessageText(GetLastError()));
    return bytes;
}

}  // namespace

HBITMAP loadBitmapFile(const std::filesystem::path& file) {
    const std::vector<std::uint8_t> bytes = readWholeFile(file);
    if (!photo::bitmapHeadersComplete(bytes.data(), bytes.size()))
        fail(file, L"not a bitmap file, or its headers are cut short");
    if (!photo::bitmapRowsComplete(bytes.data(), bytes.size()))
        fail(file, L"the file ends before the last row of pixels");
    SetLastError(ERROR_SUCCESS);
    HANDLE bitmap = LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0,
                               LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (bitmap == nullptr) {
        const DWORD error = GetLastError();
        fail(file, error == ERROR_SUCCESS ? L"not a bitmap the system can load"
                                          : base::systemMessageText(error));
    }
    return static_cast<HBITMAP>(bitmap);
}

}  // namespace app
