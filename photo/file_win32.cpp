#include <windows.h>

#include <string>

#include "base/platformerror.h"
#include "base/systemmessage.h"
#include "photo/file.h"

namespace photo {

struct ExclusiveFile::Open {
    HANDLE handle = INVALID_HANDLE_VALUE;

    ~Open() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

namespace {

std::string utf8Name(const std::filesystem::path& name) {
    const std::u8string text = name.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& name) {
    // A read-only file is refused whoever asks, as Windows refuses it to
    // every user; asked first so that no environment's rights get past it.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        throw base::PlatformError("Cannot create file \"" + utf8Name(name) + "\". " +
                                  base::systemMessage(ERROR_ACCESS_DENIED));
    }
    // No sharing while open; CREATE_ALWAYS truncates only once access is granted.
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw base::PlatformError("Cannot create file \"" + utf8Name(name) + "\". " +
                                  base::systemMessage(GetLastError()));
    }
    auto open = std::make_unique<Open>();
    open->handle = handle;
    return ExclusiveFile(std::move(open));
}

ExclusiveFile::ExclusiveFile(std::unique_ptr<Open> open) : m_open(std::move(open)) {}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept = default;

ExclusiveFile::~ExclusiveFile() = default;

int ExclusiveFile::writeAll(const std::uint8_t* buffer, int length) {
    if (!m_open || m_open->handle == INVALID_HANDLE_VALUE) return 0;
    HANDLE handle = m_open->handle;
    m_open->handle = INVALID_HANDLE_VALUE;
    DWORD written = 0;
    if (length > 0 && SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 &&
        !WriteFile(handle, buffer, static_cast<DWORD>(length), &written, nullptr)) {
        written = 0;
    }
    if (!CloseHandle(handle)) written = 0;
    return static_cast<int>(written);
}

}  // namespace photo
