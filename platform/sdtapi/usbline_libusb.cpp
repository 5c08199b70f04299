// USB readers on Linux through libusb-1.0. Every line has a libusb context
// of its own, made when it opens and ended when it closes, so each call
// finds the devices plugged in at that moment: a reader unplugged and
// plugged back is found again by the next call. Transfers are synchronous,
// bounded by the caller's deadlines.
#include <libusb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "platform/protocol/frame.h"
#include "usbline.h"

namespace sdtapi {
namespace {

using protocol::Clock;

// The pipes (README.md, "What the library needs from a reader"): a frame's 7
// header bytes go on the first pipe of its direction, the rest on the second.
constexpr std::uint8_t kHeaderOut = 0x02;
constexpr std::uint8_t kBodyOut = 0x06;
constexpr std::uint8_t kHeaderIn = 0x81;
constexpr std::uint8_t kBodyIn = 0x85;
constexpr int kMaxHubDepth = 7;
// Emptying the IN pipes of what an earlier exchange left: how long each
// transfer waits for bytes, and how many transfers a pipe gets at most.
constexpr unsigned int kDrainWaitMs = 5;
constexpr int kMaxDrainTransfers = 64;

struct ContextDeleter {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};
using Context = std::unique_ptr<libusb_context, ContextDeleter>;

struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, DeviceListDeleter>;

struct ConfigDeleter {
    void operator()(libusb_config_descriptor* config) const {
        libusb_free_config_descriptor(config);
    }
};

// The reader's interface: its number and the packet sizes of its IN pipes.
struct ReaderInterface {
    int number = 0;
    int headerInPacket = 64;
    int bodyInPacket = 64;
};

struct Device {
    libusb_device* device;
    UsbId id;
    std::vector<int> path;  // bus, then hub ports
};

std::string busPathText(const std::vector<int>& path) {
    std::string text = std::to_string(path.front()) + "-";
    if (path.size() == 1) return text + "0";  // a root hub
    for (std::size_t i = 1; i < path.size(); ++i)
        text += (i > 1 ? "." : "") + std::to_string(path[i]);
    return text;
}

std::vector<Device> devicesPluggedIn(libusb_device** list, ssize_t count) {
    std::vector<Device> devices;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) != 0) continue;
        std::vector<int> path{libusb_get_bus_number(list[i])};
        std::array<std::uint8_t, kMaxHubDepth> ports{};
        const int depth = libusb_get_port_numbers(list[i], ports.data(), ports.size());
        for (int p = 0; p < depth; ++p) path.push_back(ports[static_cast<std::size_t>(p)]);
        devices.push_back({list[i], {descriptor.idVendor, descriptor.idProduct}, std::move(path)});
    }
    std::sort(devices.begin(), devices.end(),
              [](const Device& a, const Device& b) { return a.path < b.path; });
    return devices;
}

bool isKnown(UsbId id, const std::vector<UsbId>& known) {
    return std::find(known.begin(), known.end(), id) != known.end();
}

// The device `selector` picks, or null.
libusb_device* pick(const std::vector<Device>& devices, const UsbSelector& selector,
                    const std::vector<UsbId>& known) {
    int order = 0;
    for (const Device& device : devices) {
        switch (selector.by) {
            case UsbSelector::By::Order:
                if (isKnown(device.id, known) && order++ == selector.index) return device.device;
                break;
            case UsbSelector::By::Id:
                if (device.id == selector.id) return device.device;
                break;
            case UsbSelector::By::BusPath:
                if (busPathText(device.path) == selector.busPath) return device.device;
                break;
        }
    }
    return nullptr;
}

// The interface holding the four bulk pipes, read from the device's own
// descriptors; nullopt when it has none.
std::optional<ReaderInterface> readerInterface(libusb_device* device) {
    libusb_config_descriptor* raw = nullptr;
    if (libusb_get_active_config_descriptor(device, &raw) != 0 &&
        libusb_get_config_descriptor(device, 0, &raw) != 0)
        return std::nullopt;
    const std::unique_ptr<libusb_config_descriptor, ConfigDeleter> config(raw);
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1) continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        ReaderInterface found{setting.bInterfaceNumber};
        int pipes = 0;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & 0x03) != LIBUSB_TRANSFER_TYPE_BULK) continue;
            const int packet = std::max<int>(endpoint.wMaxPacketSize & 0x7FF, 1);
            switch (endpoint.bEndpointAddress) {
                case kHeaderIn:
                    found.headerInPacket = packet;
                    ++pipes;
                    break;
                case kBodyIn:
                    found.bodyInPacket = packet;
                    ++pipes;
                    break;
                case kHeaderOut:
                case kBodyOut:
                    ++pipes;
                    break;
            }
        }
        if (pipes == 4) return found;
    }
    return std::nullopt;
}

SdtapiPortCause causeOfError(int error, int& systemError) {
    switch (error) {
        case LIBUSB_ERROR_ACCESS:
            systemError = EACCES;
            return SDTAPI_PORT_ACCESS_DENIED;
        case LIBUSB_ERROR_BUSY:
            systemError = EBUSY;
            return SDTAPI_PORT_IN_USE;
        case LIBUSB_ERROR_NO_DEVICE:
        case LIBUSB_ERROR_NOT_FOUND:
            systemError = ENODEV;
            return SDTAPI_PORT_ABSENT;
        default:
            systemError = EIO;
            return SDTAPI_PORT_LINE_FAILED;
    }
}

// Milliseconds until `deadline`, at least 1 (0 would be no limit to libusb);
// 0 when it has passed.
unsigned int millisecondsUntil(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<unsigned int>(std::max<long long>(ms, 1));
}

class UsbLine final : public protocol::Line {
public:
    UsbLine(Context context, libusb_device_handle* handle, ReaderInterface interface)
        : m_context(std::move(context)), m_handle(handle), m_interface(interface) {}
    ~UsbLine() override {
        libusb_release_interface(m_handle, m_interface.number);
        libusb_close(m_handle);
    }
    UsbLine(const UsbLine&) = delete;
    UsbLine& operator=(const UsbLine&) = delete;

    // USB has no line speed: the reader takes its frames at any.
    bool setSpeed(int) override { return true; }

    // Also takes, when due, what the reader still holds on its IN pipes:
    // before the line's first exchange (a program before this one may have
    // left an answer unread) and after a failed one.
    void flushInput() override {
        m_received.clear();
        m_header.clear();
        m_bodyLeft = 0;
        if (m_drainDue) drainPipes();
        m_drainDue = false;
    }

    void exchangeFailed() override { m_drainDue = true; }

    bool write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) override {
        const std::size_t split = std::min(bytes.size(), protocol::kHeaderBytes);
        if (!send(kHeaderOut, bytes.first(split), deadline)) return false;
        return split == bytes.size() || send(kBodyOut, bytes.subspan(split), deadline);
    }

    protocol::ReadResult read(std::span<std::uint8_t> out, Clock::time_point deadline) override {
        std::size_t got = 0;
        for (;;) {
            const std::size_t take = std::min(out.size() - got, m_received.size());
            std::copy_n(m_received.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(got));
            m_received.erase(m_received.begin(),
                             m_received.begin() + static_cast<std::ptrdiff_t>(take));
            got += take;
            if (got == out.size()) return {protocol::ReadStatus::Complete, got};
            const auto status = receive(deadline);
            if (status != protocol::ReadStatus::Complete) return {status, got};
        }
    }

private:
    // Transfers of a short wait on each IN pipe until it gives nothing (at
    // most kMaxDrainTransfers, against a reader that never stops talking).
    void drainPipes() {
        for (const auto& [pipe, packet] : {std::pair{kHeaderIn, m_interface.headerInPacket},
                                           std::pair{kBodyIn, m_interface.bodyInPacket}}) {
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(packet) * 16);
            for (int i = 0; i < kMaxDrainTransfers; ++i) {
                int got = 0;
                const int r =
                    libusb_bulk_transfer(m_handle, pipe, buffer.data(),
                                         static_cast<int>(buffer.size()), &got, kDrainWaitMs);
                if (got <= 0 || (r != 0 && r != LIBUSB_ERROR_TIMEOUT)) break;
            }
        }
    }

    bool send(std::uint8_t pipe, std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const unsigned int ms = millisecondsUntil(deadline);
            if (ms == 0) return false;
            int sent = 0;
            // libusb takes a non-const buffer for both directions; an OUT
            // transfer only reads it.
            auto* data = const_cast<std::uint8_t*>(bytes.data() + done);
            const int r = libusb_bulk_transfer(m_handle, pipe, data,
                                               static_cast<int>(bytes.size() - done), &sent, ms);
            done += static_cast<std::size_t>(std::max(sent, 0));
            if (r != 0 && r != LIBUSB_ERROR_TIMEOUT) return false;
        }
        return true;
    }

    // One transfer from the pipe the answer's next bytes come on: the header
    // pipe until a frame's header is in, then the body pipe for as many
    // bytes as its length says, whole packets at a time.
    protocol::ReadStatus receive(Clock::time_point deadline) {
        const bool body = m_bodyLeft > 0;
        const int packet = body ? m_interface.bodyInPacket : m_interface.headerInPacket;
        const std::size_t wanted = body ? m_bodyLeft : protocol::kHeaderBytes;
        const std::size_t size = (wanted + packet - 1) / packet * packet;
        std::vector<std::uint8_t> buffer(size);
        const unsigned int ms = millisecondsUntil(deadline);
        if (ms == 0) return protocol::ReadStatus::Timeout;
        int got = 0;
        const int r = libusb_bulk_transfer(m_handle, body ? kBodyIn : kHeaderIn, buffer.data(),
                                           static_cast<int>(size), &got, ms);
        buffer.resize(static_cast<std::size_t>(std::max(got, 0)));
        m_received.insert(m_received.end(), buffer.begin(), buffer.end());
        if (body) {
            m_bodyLeft -= std::min(m_bodyLeft, buffer.size());
        } else {
            takeHeaderBytes(buffer);
        }
        if (r == LIBUSB_ERROR_TIMEOUT)
            return buffer.empty() ? protocol::ReadStatus::Timeout : protocol::ReadStatus::Complete;
        if (r != 0) return protocol::ReadStatus::Broken;
        return protocol::ReadStatus::Complete;
    }

    // Looks for a whole header among the header pipe's bytes; once found,
    // the body's length (less what came with it) is what the body pipe owes.
    void takeHeaderBytes(std::span<const std::uint8_t> bytes) {
        m_header.insert(m_header.end(), bytes.begin(), bytes.end());
        const auto start = std::search(m_header.begin(), m_header.end(),
                                       protocol::kPreamble.begin(), protocol::kPreamble.end());
        const auto offset = static_cast<std::size_t>(start - m_header.begin());
        if (start == m_header.end() || m_header.size() - offset < protocol::kHeaderBytes) {
            // Keep what may still begin a preamble.
            const std::size_t keep = std::min<std::size_t>(m_header.size(), 6);
            if (start == m_header.end())
                m_header.erase(m_header.begin(),
                               m_header.end() - static_cast<std::ptrdiff_t>(keep));
            return;
        }
        const std::size_t length = (std::size_t{m_header[offset + 5]} << 8) | m_header[offset + 6];
        const std::size_t early = m_header.size() - offset - protocol::kHeaderBytes;
        m_bodyLeft = length - std::min(length, early);
        m_header.clear();
    }

    Context m_context;
    libusb_device_handle* m_handle;
    ReaderInterface m_interface;
    std::vector<std::uint8_t> m_received;  // in, not yet read
    std::vector<std::uint8_t> m_header;    // header pipe bytes of a header not yet whole
    std::size_t m_bodyLeft = 0;            // body bytes the body pipe still owes
    bool m_drainDue = true;                // flushInput() empties the IN pipes
};

struct Opened {
    libusb_device_handle* handle = nullptr;
    ReaderInterface interface;
    SdtapiPortCause cause = SDTAPI_PORT_OPENS;
    int systemError = 0;
};

// Opens `device` and claims the reader's interface.
Opened openDevice(libusb_device* device) {
    Opened opened;
    const auto interface = readerInterface(device);
    if (!interface) {
        opened.cause = SDTAPI_PORT_NOT_A_READER;
        return opened;
    }
    opened.interface = *interface;
    libusb_device_handle* handle = nullptr;
    if (const int r = libusb_open(device, &handle); r != 0) {
        opened.cause = causeOfError(r, opened.systemError);
        return opened;
    }
    if (libusb_kernel_driver_active(handle, interface->number) == 1) {
        libusb_close(handle);
        opened.cause = SDTAPI_PORT_HELD_BY_DRIVER;
        opened.systemError = EBUSY;
        return opened;
    }
    if (const int r = libusb_claim_interface(handle, interface->number); r != 0) {
        libusb_close(handle);
        opened.cause = causeOfError(r, opened.systemError);
        return opened;
    }
    opened.handle = handle;
    return opened;
}

Context newContext() {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) return nullptr;
    return Context(context);
}

std::string serialNumber(libusb_device* device, libusb_device_handle* handle) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.iSerialNumber == 0)
        return {};
    std::array<unsigned char, 128> text{};
    const int n = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text.data(),
                                                     static_cast<int>(text.size() - 1));
    if (n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
}

}  // namespace

bool usbSupported() {
    return true;
}

PortOpening openUsbLine(const UsbSelector& selector, const std::vector<UsbId>& known) {
    // A system without USB (no usbfs) has no reader either.
    Context context = newContext();
    if (!context) return PortOpening::failed(SDTAPI_PORT_NO_USB_READER);
    libusb_device** raw = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &raw);
    if (count < 0) return PortOpening::failed(SDTAPI_PORT_NO_USB_READER);
    const DeviceList list(raw);
    libusb_device* device = pick(devicesPluggedIn(raw, count), selector, known);
    if (!device) return PortOpening::failed(SDTAPI_PORT_NO_USB_READER);
    const Opened opened = openDevice(device);
    if (!opened.handle) return PortOpening::failed(opened.cause, opened.systemError);
    return PortOpening::opened(
        std::make_unique<UsbLine>(std::move(context), opened.handle, opened.interface));
}

std::optional<std::vector<UsbReaderFound>> findUsbReaders(const std::vector<UsbId>& known) {
    std::vector<UsbReaderFound> readers;
    Context context = newContext();
    if (!context) return readers;
    libusb_device** raw = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &raw);
    if (count < 0) return readers;
    const DeviceList list(raw);
    for (const Device& device : devicesPluggedIn(raw, count)) {
        if (!isKnown(device.id, known)) continue;
        UsbReaderFound found{busPathText(device.path), device.id};
        const Opened opened = openDevice(device.device);
        found.cause = opened.cause;
        found.systemError = opened.systemError;
        if (opened.handle) {
            found.serialNumber = serialNumber(device.device, opened.handle);
            libusb_release_interface(opened.handle, opened.interface.number);
            libusb_close(opened.handle);
        }
        readers.push_back(std::move(found));
    }
    return readers;
}

}  // namespace sdtapi
