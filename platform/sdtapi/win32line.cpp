// The serial line on Windows: a COM port opened with CreateFileW, 8N1 set
// through its DCB, and every read and write bounded by COMMTIMEOUTS computed
// from the caller's deadline, so a read returns as soon as its bytes are in.
// A COM port opens for one program at a time (no sharing).
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/protocol/speeds.h"
#include "serialline.h"

namespace sdtapi {
namespace {

using protocol::Clock;

// Windows answers "access denied" for a COM port that another program holds
// open; user rights on COM ports are otherwise not restricted, so that error
// means "in use" here.
SdtapiPortCause causeOfOpenError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_NAME:
            return SDTAPI_PORT_ABSENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return SDTAPI_PORT_IN_USE;
        default:
            return SDTAPI_PORT_LINE_FAILED;
    }
}

// Milliseconds left until `deadline`, at least 1 while any time is left.
DWORD millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(left.count(), MAXDWORD - 1));
}

// "COM3" and the like become "\\.\COM3", the form that reaches COM10 and
// above; any other path is used as given.
std::wstring devicePath(const std::string& path) {
    std::wstring wide;
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                         static_cast<int>(path.size()), nullptr, 0);
    if (size <= 0) return {};
    wide.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                        wide.data(), size);
    const bool bareComName = wide.size() > 3 && _wcsnicmp(wide.c_str(), L"COM", 3) == 0 &&
                             wide.find_first_not_of(L"0123456789", 3) == std::wstring::npos;
    return bareComName ? L"\\\\.\\" + wide : wide;
}

class Win32Line final : public protocol::Line {
public:
    explicit Win32Line(HANDLE handle) : m_handle(handle) {}
    ~Win32Line() override { CloseHandle(m_handle); }
    Win32Line(const Win32Line&) = delete;
    Win32Line& operator=(const Win32Line&) = delete;

    bool configure(int baud) {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(m_handle, &dcb)) return false;
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        return SetCommState(m_handle, &dcb) != 0;
    }

    bool setSpeed(int baud) override {
        if (!protocol::isLineSpeed(baud)) return false;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(m_handle, &dcb)) return false;
        dcb.BaudRate = static_cast<DWORD>(baud);
        return SetCommState(m_handle, &dcb) != 0;
    }

    void flushInput() override { PurgeComm(m_handle, PURGE_RXCLEAR | PURGE_RXABORT); }

    bool write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const DWORD left = millisecondsUntil(deadline);
            if (left == 0 || !setTimeouts(0, left)) return false;
            DWORD written = 0;
            if (!WriteFile(m_handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &written, nullptr))
                return false;
            done += written;
        }
        return true;
    }

    protocol::ReadResult read(std::span<std::uint8_t> out, Clock::time_point deadline) override {
        std::size_t got = 0;
        while (got < out.size()) {
            const DWORD left = millisecondsUntil(deadline);
            if (left == 0) return {protocol::ReadStatus::Timeout, got};
            // Returns when all requested bytes are in or the total time is up.
            if (!setTimeouts(left, 0)) return {protocol::ReadStatus::Closed, got};
            DWORD n = 0;
            if (!ReadFile(m_handle, out.data() + got, static_cast<DWORD>(out.size() - got), &n,
                          nullptr))
                return {protocol::ReadStatus::Closed, got};
            got += n;
        }
        return {protocol::ReadStatus::Complete, got};
    }

private:
    // A read waits at most `readMs` in all; a write at most `writeMs`.
    bool setTimeouts(DWORD readMs, DWORD writeMs) {
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = 0;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = readMs;
        timeouts.WriteTotalTimeoutMultiplier = 0;
        timeouts.WriteTotalTimeoutConstant = writeMs;
        return SetCommTimeouts(m_handle, &timeouts) != 0;
    }

    HANDLE m_handle;
};

}  // namespace

PortOpening openSerialLine(const std::string& path, int baud) {
    if (!protocol::isLineSpeed(baud)) return PortOpening::failed(SDTAPI_PORT_LINE_FAILED);
    const std::wstring device = devicePath(path);
    if (device.empty()) return PortOpening::failed(SDTAPI_PORT_BAD_SETTING);
    HANDLE handle = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return PortOpening::failed(causeOfOpenError(error), static_cast<int>(error));
    }
    auto line = std::make_unique<Win32Line>(handle);
    DCB state{};
    state.DCBlength = sizeof state;
    if (GetFileType(handle) != FILE_TYPE_CHAR || !GetCommState(handle, &state))
        return PortOpening::failed(SDTAPI_PORT_NOT_SERIAL_LINE);
    if (!line->configure(baud))
        return PortOpening::failed(SDTAPI_PORT_LINE_FAILED, static_cast<int>(GetLastError()));
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT);
    return PortOpening::opened(std::move(line));
}

}  // namespace sdtapi
