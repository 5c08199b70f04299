#include <windows.h>

#include <string>

#include "photo/file.h"
#include "photo/platformerror.h"

namespace photo {
namespace {

constexpr std::intptr_t kClosed = 0;

std::string systemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = size ? std::string(text, size) : "error " + std::to_string(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

}  // namespace

ExclusiveFile ExclusiveFile::create(const std::filesystem::path& name) {
    // No sharing while open; CREATE_ALWAYS truncates only once access is granted.
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw PlatformError("Cannot create file \"" + name.string() + "\". " +
                            systemMessage(GetLastError()));
    }
    return ExclusiveFile(reinterpret_cast<std::intptr_t>(handle));
}

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : m_handle(other.m_handle) {
    other.m_handle = kClosed;
}

ExclusiveFile::~ExclusiveFile() { close(); }

void ExclusiveFile::close() noexcept {
    if (m_handle != kClosed) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = kClosed;
}

int ExclusiveFile::writeAll(const std::uint8_t* buffer, int length) {
    HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
    DWORD written = 0;
    if (length > 0 && SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == 0 &&
        !WriteFile(handle, buffer, static_cast<DWORD>(length), &written, nullptr)) {
        written = 0;
    }
    if (!CloseHandle(handle)) written = 0;
    m_handle = kClosed;
    return static_cast<int>(written);
}

}  // namespace photo
