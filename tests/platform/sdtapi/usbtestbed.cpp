/*
 * Emulates USB card readers behind umockdev, so that a host program using libusb talks to them
 * through ordinary usbfs ioctls. The test bed publishes each device's sysfs entry and descriptors,
 * then routes its ioctls to the device's handle(). A submitted host write goes straight to the
 * card reader model, whose answer is split over two byte queues, the header pipe and the body
 * pipe. Host reads wait in a pending list until a reap finds bytes for them, a discard, or an
 * unplugged device. The switches tests set and the state the ioctls change share one lock, taken
 * in the setters and in handle().
 */
#include "usbtestbed.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/protocol/frame.h"

namespace sdtapitest {
namespace {

// Bit 0x80 of an endpoint address marks the direction device to host. Any other IN endpoint is
// served from the body pipe.
constexpr std::uint8_t kHeaderIn = 0x81;
constexpr std::uint8_t kBodyOut = 0x06;
// Equals the maximum packet size (0x40) that the reader interface's endpoint descriptors declare.
constexpr std::size_t kPacket = 64;
constexpr std::uint8_t kSerialIndex = 3;

// Builds the binary descriptors as sysfs exposes them: the 18-byte device descriptor, then one
// configuration with its interface and endpoints. Multi-byte fields are little-endian, so vendor
// 0x0400 is written 00 04.
std::vector<std::uint8_t> descriptors(const UsbDeviceLayout& layout) {
    std::vector<std::uint8_t> d{
        0x12,
        0x01,
        0x00,
        0x02,
        0x00,
        0x00,
        0x00,
        0x40,
        static_cast<std::uint8_t>(layout.vendor & 0xFF),
        static_cast<std::uint8_t>(layout.vendor >> 8),
        static_cast<std::uint8_t>(layout.product & 0xFF),
        static_cast<std::uint8_t>(layout.product >> 8),
        0x00,
        0x01,
        0x00,
        0x00,
        static_cast<std::uint8_t>(layout.serialNumber.empty() ? 0 : kSerialIndex),
        0x01};
    std::vector<std::uint8_t> interface;
    // The reader has a vendor-specific interface (class 0xFF) with four bulk endpoints; the
    // alternative is a HID interface (class 0x03) with one interrupt endpoint, on which a host
    // finds no bulk pipes.
    if (layout.readerInterface) {
        interface = {0x09, 0x04, 0x00, 0x00, 0x04, 0xFF, 0x00, 0x00, 0x00};
        for (std::uint8_t endpoint : {0x02, 0x06, 0x81, 0x85})
            interface.insert(interface.end(), {0x07, 0x05, endpoint, 0x02, 0x40, 0x00, 0x00});
    } else {
        interface = {0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00,
                     0x00, 0x07, 0x05, 0x81, 0x03, 0x40, 0x00, 0x0A};
    }
    // The configuration's total length counts its own 9 bytes and all that follows. For the reader
    // that is 9 + 9 + 4 * 7 = 46; it must stay in step with the bytes in `interface`, since
    // parsers walk the descriptors by it.
    const auto total = static_cast<std::uint16_t>(9 + interface.size());
    d.insert(d.end(), {0x09, 0x02, static_cast<std::uint8_t>(total & 0xFF),
                       static_cast<std::uint8_t>(total >> 8), 0x01, 0x01, 0x00, 0x80, 0x32});
    d.insert(d.end(), interface.begin(), interface.end());
    return d;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

std::string threeDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

// Views resolved ioctl data as a URB; valid only for data resolved with at least
// sizeof(usbdevfs_urb) bytes.
usbdevfs_urb* urbOf(UMockdevIoctlData* data) {
    return reinterpret_cast<usbdevfs_urb*>(data->data);
}

}  // namespace

// One submitted URB, from submit() until it is reaped or the device is removed. It owns a
// reference to each resolved block and drops them in its destructor, so it is shared by pointer: a
// copy would release them twice.
struct UsbReaderDevice::Pending {
    UMockdevIoctlData* urb = nullptr;     // the host's URB, held until reaped
    UMockdevIoctlData* buffer = nullptr;  // its buffer
    std::vector<std::uint8_t> control;    // a control request's answer
    bool discarded = false;
    ~Pending() {
        if (buffer) g_object_unref(buffer);
        if (urb) g_object_unref(urb);
    }
};

// Looks only for the library's name in LD_PRELOAD. `why` may be null and is written only when the
// answer is false.
bool usbTestbedAvailable(std::string* why) {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload && std::strstr(preload, "libumockdev-preload")) return true;
    if (why)
        *why =
            "libumockdev-preload.so.0 is not preloaded (LD_PRELOAD), so umockdev cannot "
            "stand in for the USB devices";
    return false;
}

UsbReaderDevice::UsbReaderDevice(const UsbDeviceLayout& layout, device::CardImage card)
    : m_layout(layout), m_model(std::move(card)) {}

std::string UsbReaderDevice::busPath() const {
    return std::to_string(m_layout.busNumber) + "-" + std::to_string(m_layout.port);
}

std::string UsbReaderDevice::sysPath() const {
    return "/sys/devices/usb" + std::to_string(m_layout.busNumber) + "/" + busPath();
}

std::string UsbReaderDevice::devNode() const {
    return "/dev/bus/usb/" + threeDigits(m_layout.busNumber) + "/" +
           threeDigits(m_layout.deviceNumber);
}

void UsbReaderDevice::setDelivery(Delivery delivery) {
    std::lock_guard guard(m_lock);
    m_delivery = delivery;
}

void UsbReaderDevice::setFault(device::Fault fault, bool on) {
    std::lock_guard guard(m_lock);
    m_model.setFault(fault, on);
}

void UsbReaderDevice::setClaimedElsewhere(bool on) {
    std::lock_guard guard(m_lock);
    m_claimedElsewhere = on;
}

void UsbReaderDevice::setDriverHeld(bool on) {
    std::lock_guard guard(m_lock);
    m_driverHeld = on;
}

void UsbReaderDevice::setRemoved(bool on) {
    std::lock_guard guard(m_lock);
    // What it held for the host is lost with the plug, and the requests
    // submitted before were the host's old connection's.
    m_removed = on;
    m_headerPipe.clear();
    m_bodyPipe.clear();
    m_bodyTransferEnd = 0;
    m_pending.clear();
    m_readingRecords = false;
}

// Armed for one answer: hostSent() uses the count up when the model next answers. A silent model
// leaves it armed for a later call.
void UsbReaderDevice::setNoiseAfterNextAnswer(std::size_t count) {
    std::lock_guard guard(m_lock);
    m_noiseAfterNextAnswer = count;
}

// Takes effect once, in reap(), at the first body read after a record-reading command; the device
// then stays unplugged until the host asks for its capabilities again.
void UsbReaderDevice::setUnplugMidRead(bool on) {
    std::lock_guard guard(m_lock);
    m_unplugMidRead = on;
}

std::vector<UsbReaderDevice::Sent> UsbReaderDevice::sent() const {
    std::lock_guard guard(m_lock);
    return m_sent;
}

std::vector<std::size_t> UsbReaderDevice::packetsIn() const {
    std::lock_guard guard(m_lock);
    return m_packetsIn;
}

// Answers one ioctl. True means the client has been completed here; false leaves the request to
// umockdev. The lock is held throughout, so submit(), reap(), discard() and the helpers they call
// must not take it again.
bool UsbReaderDevice::handle(void* clientPointer) {
    auto* client = static_cast<UMockdevIoctlClient*>(clientPointer);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    std::lock_guard guard(m_lock);
    // A removed device refuses everything, reaps included. This differs from m_unplugged, under
    // which pending URBs can still be reaped, each with an error status.
    if (m_removed) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_GET_CAPABILITIES: {
            // libusb asks this first when it opens the device: a device
            // unplugged mid-read is back for the next call, having lost what
            // it had not sent.
            if (m_unplugged) {
                m_unplugged = false;
                m_headerPipe.clear();
                m_bodyPipe.clear();
                m_bodyTransferEnd = 0;
            }
            UMockdevIoctlData* caps =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
            // Scatter-gather is not among the capabilities offered, and submit() resolves each
            // URB's buffer as one plain block.
            const std::uint32_t value =
                USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(caps->data, &value, sizeof value);
            g_object_unref(caps);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        case USBDEVFS_CLAIMINTERFACE:
            umockdev_ioctl_client_complete(client, m_claimedElsewhere ? -1 : 0,
                                           m_claimedElsewhere ? EBUSY : 0);
            return true;
        case USBDEVFS_GETDRIVER: {
            if (!m_driverHeld) {
                // ENODATA is usbfs's answer when no kernel driver is bound to the interface.
                umockdev_ioctl_client_complete(client, -1, ENODATA);
                return true;
            }
            UMockdevIoctlData* driver =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
            auto* answer = reinterpret_cast<usbdevfs_getdriver*>(driver->data);
            std::snprintf(answer->driver, sizeof answer->driver, "usbhid");
            g_object_unref(driver);
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
        // Accepted without effect: bytes left in the pipes survive a release, a cleared halt or a
        // reset, so the host has to cope with stale data itself.
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESET:
        case USBDEVFS_RESETEP:
        case USBDEVFS_SETINTERFACE:
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        case USBDEVFS_SUBMITURB:
            return submit(client, arg);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            return reap(client, arg);
        case USBDEVFS_DISCARDURB:
            return discard(client, arg);
        default:
            return false;
    }
}

// Queues a URB for reap(). A host write reaches the model here and not at the reap, so its answer
// may already be in the pipes before the write is reported complete.
bool UsbReaderDevice::submit(void* clientPointer, void* argPointer) {
    auto* client = static_cast<UMockdevIoctlClient*>(clientPointer);
    auto* arg = static_cast<UMockdevIoctlData*>(argPointer);
    if (m_unplugged) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return true;
    }
    auto pending = std::make_shared<Pending>();
    // Resolving follows the ioctl's pointer to the URB, then the URB's own pointer to its buffer.
    // Both blocks must stay referenced until the reap, where the results are written into them.
    pending->urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    usbdevfs_urb* urb = urbOf(pending->urb);
    pending->buffer = umockdev_ioctl_data_resolve(pending->urb, offsetof(usbdevfs_urb, buffer),
                                                  static_cast<gsize>(urb->buffer_length), nullptr);
    const std::uint8_t* bytes = pending->buffer->data;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
        pending->control = controlAnswer(bytes);
    } else if (!(urb->endpoint & 0x80)) {
        hostSent(urb->endpoint, std::vector<std::uint8_t>(bytes, bytes + urb->buffer_length));
    }
    m_pending.push_back(std::move(pending));
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
}

// Completes the oldest URB that can finish. A read whose pipe is empty is passed over, so a
// waiting header read does not hold up a body read behind it. With nothing ready both reap
// requests get EAGAIN at once, which is how a silent reader looks to the host.
bool UsbReaderDevice::reap(void* clientPointer, void* argPointer) {
    auto* client = static_cast<UMockdevIoctlClient*>(clientPointer);
    auto* arg = static_cast<UMockdevIoctlData*>(argPointer);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        Pending& pending = **it;
        usbdevfs_urb* urb = urbOf(pending.urb);
        std::vector<std::uint8_t> data;
        bool ready = true;
        urb->status = 0;
        // Tested first, so that a cancelled read takes no bytes from a pipe; they stay for the
        // next read. -ENOENT is the status the kernel gives an unlinked URB.
        if (pending.discarded) {
            urb->status = -ENOENT;
        } else if (m_unplugged) {
            urb->status = -ENODEV;
        } else if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            data = pending.control;
        } else if (!(urb->endpoint & 0x80)) {
            urb->actual_length = urb->buffer_length;
        } else if (m_unplugMidRead && m_readingRecords && urb->endpoint != kHeaderIn) {
            m_unplugged = true;
            m_unplugMidRead = false;
            urb->status = -ENODEV;
        } else {
            auto& pipe = urb->endpoint == kHeaderIn ? m_headerPipe : m_bodyPipe;
            // A read gets the least of what is queued, what its buffer holds, one packet in
            // Packets64 mode, and what remains before the noise. A 2,314-byte body read in packets
            // takes 36 reaps of 64 bytes and one of 10.
            std::size_t n = std::min(pipe.size(), static_cast<std::size_t>(urb->buffer_length));
            if (m_delivery == Delivery::Packets64) n = std::min(n, kPacket);
            // Keeps an answer and the noise after it in separate reads. With a 20-byte body and 24
            // bytes of noise the mark is 20: a large read returns 20 bytes, the mark falls to 0,
            // and the next read returns the 24.
            if (&pipe == &m_bodyPipe && m_bodyTransferEnd > 0) {
                n = std::min(n, m_bodyTransferEnd);
                m_bodyTransferEnd -= n;
            }
            ready = n > 0;
            data.assign(pipe.begin(), pipe.begin() + static_cast<std::ptrdiff_t>(n));
            pipe.erase(pipe.begin(), pipe.begin() + static_cast<std::ptrdiff_t>(n));
            if (ready) m_packetsIn.push_back(n);
        }
        if (!ready) continue;
        // A successful host write keeps the length set above. Everything else reports the bytes
        // copied, which is 0 after an error.
        if (urb->status != 0 || urb->type == USBDEVFS_URB_TYPE_CONTROL || (urb->endpoint & 0x80)) {
            // A control URB's buffer starts with the 8-byte setup packet; the answer goes behind
            // it and actual_length does not count the setup.
            const std::size_t offset = urb->type == USBDEVFS_URB_TYPE_CONTROL ? 8 : 0;
            std::copy(data.begin(), data.end(), pending.buffer->data + offset);
            std::copy(data.begin(), data.end(), static_cast<std::uint8_t*>(urb->buffer) + offset);
            urb->actual_length = static_cast<int>(data.size());
        }
        // The reap's argument points to a pointer, which must receive the host's own URB address,
        // as that is how the host tells which request finished.
        UMockdevIoctlData* reaped = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        umockdev_ioctl_data_set_ptr(reaped, 0, pending.urb);
        g_object_unref(reaped);
        const auto keep = *it;  // alive until the client has its answer
        m_pending.erase(it);
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    }
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return true;
}

// Only marks the URB: the host still has to reap it, and then finds it cancelled. The argument is
// the URB's address in the client, hence the comparison with client_addr. A URB already reaped is
// no longer listed and gives EINVAL.
bool UsbReaderDevice::discard(void* clientPointer, void* argPointer) {
    auto* client = static_cast<UMockdevIoctlClient*>(clientPointer);
    auto* arg = static_cast<UMockdevIoctlData*>(argPointer);
    const auto address = *reinterpret_cast<gulong*>(arg->data);
    for (auto& pending : m_pending) {
        if (pending->urb->client_addr == address) {
            pending->discarded = true;
            umockdev_ioctl_client_complete(client, 0, 0);
            return true;
        }
    }
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return true;
}

// Passes one host write to the model and queues whatever it answers. The host sends a frame's
// header and body as separate writes, so the model receives the frame in two calls.
void UsbReaderDevice::hostSent(std::uint8_t endpoint, std::vector<std::uint8_t> bytes) {
    // The command is the first two bytes on the body pipe. The flag holds until the next body
    // write of two bytes or more; header writes leave it alone.
    if (endpoint == kBodyOut && bytes.size() >= 2)
        m_readingRecords = bytes[0] == 0x30 && (bytes[1] == 0x01 || bytes[1] == 0x10);
    for (const auto& answer : m_model.receive(bytes, m_model.speed())) {
        // The header pipe carries everything up to the end of the frame's
        // 7 header bytes (noise before a frame included), the body pipe the rest.
        const auto& out = answer.bytes;
        auto start = std::search(out.begin(), out.end(), protocol::kPreamble.begin(),
                                 protocol::kPreamble.end());
        // With 3 noise bytes before a 27-byte frame, the header pipe gets 3 + 7 = 10 bytes and the
        // body pipe 20. Output without a preamble, or cut off within the header, goes to the
        // header pipe whole.
        const auto split =
            start == out.end()
                ? out.end()
                : start + std::min<std::ptrdiff_t>(protocol::kHeaderBytes, out.end() - start);
        m_headerPipe.insert(m_headerPipe.end(), out.begin(), split);
        m_bodyPipe.insert(m_bodyPipe.end(), split, out.end());
        if (m_noiseAfterNextAnswer > 0) {
            // The mark is taken before the noise is appended, so it covers all real bytes still
            // queued, not just this answer's.
            m_bodyTransferEnd = m_bodyPipe.size();
            m_bodyPipe.insert(m_bodyPipe.end(), m_noiseAfterNextAnswer, 0xEE);
            m_noiseAfterNextAnswer = 0;
        }
    }
    m_sent.push_back({endpoint, std::move(bytes)});
}

// Reads the setup packet by position: request type, request, string index, descriptor type, and
// the length wanted in bytes 6 and 7. Other requests get an empty answer, which reap() reports as
// a success of 0 bytes.
std::vector<std::uint8_t> UsbReaderDevice::controlAnswer(const std::uint8_t* setup) {
    // GET_DESCRIPTOR of a string: the language list (index 0), the serial number.
    if (setup[0] != 0x80 || setup[1] != 0x06 || setup[3] != 0x03) return {};
    const std::size_t wanted = setup[6] | (setup[7] << 8);
    std::vector<std::uint8_t> answer;
    if (setup[2] == 0) {
        answer = {0x04, 0x03, 0x09, 0x04};
    } else if (setup[2] == kSerialIndex && !m_layout.serialNumber.empty()) {
        // The length byte counts itself and the type byte plus two bytes a character: "RD0001"
        // gives 2 + 12 = 14. Each character is widened to UTF-16 with a zero high byte, so serial
        // numbers must be ASCII, and at most 126 characters to fit the length byte.
        answer = {static_cast<std::uint8_t>(2 + 2 * m_layout.serialNumber.size()), 0x03};
        for (char c : m_layout.serialNumber)
            answer.insert(answer.end(), {static_cast<std::uint8_t>(c), 0});
    }
    if (answer.size() > wanted) answer.resize(wanted);
    return answer;
}

// The devices are held by pointer because the signal handlers and the references add() returns
// need addresses that stay put while the vector grows.
struct UsbTestbed::Impl {
    UMockdevTestbed* testbed = nullptr;
    std::vector<std::unique_ptr<UsbReaderDevice>> devices;
    std::vector<UMockdevIoctlBase*> handlers;  // one for each device, in the same order
};

namespace {

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer device) {
    return static_cast<UsbReaderDevice*>(device)->handle(client) ? TRUE : FALSE;
}

// The device's sysfs entry in umockdev's text form.
std::string sysfsEntry(const UsbReaderDevice& device) {
    const UsbDeviceLayout& layout = device.layout();
    const std::string bus = threeDigits(layout.busNumber);
    const std::string number = threeDigits(layout.deviceNumber);
    const std::string node = device.devNode().substr(5);  // without "/dev/"
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x", layout.vendor);
    const std::string vendor = ids;
    std::snprintf(ids, sizeof ids, "%04x", layout.product);
    const std::string product = ids;
    // umockdev wants the path without "/sys". The doubled backslash writes a literal \n into the
    // attribute's text, which umockdev turns into a newline; a real one would end the entry's
    // line.
    return "P: " + device.sysPath().substr(4) + "\nN: " + node +
           "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=" + bus +
           "\nE: DEVNUM=" + number + "\nE: DEVNAME=" + device.devNode() +
           "\nA: busnum=" + std::to_string(layout.busNumber) +
           "\\n\nA: devnum=" + std::to_string(layout.deviceNumber) +
           "\\n\nA: bConfigurationValue=1\\n\nA: speed=12\\n\nA: idVendor=" + vendor +
           "\\n\nA: idProduct=" + product + "\\n\nH: descriptors=" + hex(descriptors(layout)) +
           "\n";
}

// Copies the message before freeing the error, and leaves `error` null for reuse.
std::string takeMessage(GError*& error, const char* otherwise) {
    const std::string message = error ? error->message : otherwise;
    g_clear_error(&error);
    return message;
}

}  // namespace

UsbTestbed::UsbTestbed() : m_impl(std::make_unique<Impl>()) {
    m_impl->testbed = umockdev_testbed_new();
}

// The devices go after this body, with m_impl, so they still exist while the handlers that point
// to them are released.
UsbTestbed::~UsbTestbed() {
    for (UMockdevIoctlBase* handler : m_impl->handlers) g_object_unref(handler);
    g_object_unref(m_impl->testbed);
}

// Handler and device are stored before attach(), so if that throws, the test bed still owns and
// releases both. They are pushed in step because plugBack() pairs them by index.
UsbReaderDevice& UsbTestbed::add(const UsbDeviceLayout& layout, device::CardImage card) {
    auto device = std::make_unique<UsbReaderDevice>(layout, std::move(card));
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(onIoctl), device.get());
    m_impl->handlers.push_back(handler);
    m_impl->devices.push_back(std::move(device));
    attach(*m_impl->devices.back(), handler);
    return *m_impl->devices.back();
}

// The ioctl handler goes in before the device appears, so a host that opens it on sight already
// gets answers.
void UsbTestbed::attach(UsbReaderDevice& device, void* handler) {
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_impl->testbed, device.devNode().c_str(),
                                       static_cast<UMockdevIoctlBase*>(handler), &error))
        throw std::runtime_error(takeMessage(error, "attach_ioctl failed"));
    if (!umockdev_testbed_add_from_string(m_impl->testbed, sysfsEntry(device).c_str(), &error))
        throw std::runtime_error(takeMessage(error, "add_from_string failed"));
}

// Marks the device removed first, so that a host with the node still open gets ENODEV while the
// entries are taken down. The device and its handler are kept for plugBack().
void UsbTestbed::unplug(UsbReaderDevice& device) {
    device.setRemoved(true);
    umockdev_testbed_remove_device(m_impl->testbed, device.sysPath().c_str());
    GError* error = nullptr;
    if (!umockdev_testbed_detach_ioctl(m_impl->testbed, device.devNode().c_str(), &error))
        throw std::runtime_error(takeMessage(error, "detach_ioctl failed"));
}

void UsbTestbed::plugBack(UsbReaderDevice& device) {
    for (std::size_t i = 0; i < m_impl->devices.size(); ++i) {
        if (m_impl->devices[i].get() != &device) continue;
        // Must precede attach(), or the host's first ioctls on the returned device would fail with
        // ENODEV.
        device.setRemoved(false);
        attach(device, m_impl->handlers[i]);
        return;
    }
    throw std::logic_error("plugBack: not a device of this test bed");
}

std::string UsbTestbed::rootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(m_impl->testbed);
    std::string path(root);
    g_free(root);
    return path;
}

// The node's real path below the test bed's root, for file operations such as chmod on it.
std::string UsbTestbed::devFile(const UsbReaderDevice& device) const {
    return rootDir() + device.devNode();
}

}  // namespace sdtapitest
