// USB readers without hardware: a umockdev test bed holding USB devices of
// given IDs and descriptors, each answering the usbdevfs requests libusb
// makes from the device model the virtual reader and the simulator share.
// Its answers are split over the reader's pipes as a reader splits them
// (header on 0x81, the rest on 0x85), in one piece or in 64-byte packets.
// REQUIRES: the process runs with libumockdev-preload.so.0 preloaded
// (usbTestbedAvailable() tells), one test bed at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/devicemodel.h"

namespace sdtapitest {

// Whether umockdev's preload library is in this process; when not, why.
bool usbTestbedAvailable(std::string* why);

enum class Delivery { OnePiece, Packets64 };

struct UsbDeviceLayout {
    int busNumber = 1;
    int port = 2;  // on the root hub: bus path "1-2"
    int deviceNumber = 2;
    std::uint16_t vendor = 0x0400;
    std::uint16_t product = 0xC35A;
    bool readerInterface = true;  // false: one HID interface with an interrupt pipe
    std::string serialNumber;     // empty: no serial number string
};

// One emulated device. Its settings may change between calls of the
// library; the test bed's thread answers under the device's lock.
class UsbReaderDevice {
public:
    UsbReaderDevice(const UsbDeviceLayout& layout, device::CardImage card);

    const UsbDeviceLayout& layout() const { return m_layout; }
    std::string busPath() const;
    std::string devNode() const;  // "/dev/bus/usb/001/002"
    std::string sysPath() const;  // "/sys/devices/usb1/1-2"

    void setDelivery(Delivery delivery);
    void setFault(device::Fault fault, bool on);
    void setClaimedElsewhere(bool on);  // CLAIMINTERFACE fails with EBUSY
    void setDriverHeld(bool on);        // a system driver is bound to the interface
    // The device goes away while the host waits for the body of an answer
    // to a record read (30 01 or 30 10), and comes back for the next call.
    void setUnplugMidRead(bool on);

    // The next answer is followed on the body pipe by `count` bytes of
    // noise, sent as a transfer of their own: a host that reads no more
    // than the answer leaves them there.
    void setNoiseAfterNextAnswer(std::size_t count);

    // While set, every request of a program that still has the device open
    // fails with ENODEV (UsbTestbed::unplug).
    void setRemoved(bool on);

    // Bytes the host sent on each OUT pipe, one entry per transfer.
    struct Sent {
        std::uint8_t endpoint;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Sent> sent() const;
    // The lengths of the IN transfers completed with data.
    std::vector<std::size_t> packetsIn() const;

    // For the test bed's thread: answers one usbdevfs request.
    bool handle(void* client);

private:
    struct Pending;
    bool submit(void* client, void* arg);
    bool reap(void* client, void* arg);
    bool discard(void* client, void* arg);
    void hostSent(std::uint8_t endpoint, std::vector<std::uint8_t> bytes);
    std::vector<std::uint8_t> controlAnswer(const std::uint8_t* setup);

    UsbDeviceLayout m_layout;
    mutable std::mutex m_lock;
    device::DeviceModel m_model;
    Delivery m_delivery = Delivery::OnePiece;
    bool m_claimedElsewhere = false;
    bool m_driverHeld = false;
    bool m_unplugMidRead = false;
    bool m_unplugged = false;
    bool m_removed = false;
    bool m_readingRecords = false;
    std::vector<std::uint8_t> m_headerPipe;  // 0x81's bytes not yet taken
    std::vector<std::uint8_t> m_bodyPipe;    // 0x85's
    std::size_t m_noiseAfterNextAnswer = 0;
    std::size_t m_bodyTransferEnd = 0;  // 0x85's bytes before its next transfer ends; 0: none
    std::vector<std::shared_ptr<Pending>> m_pending;
    std::vector<Sent> m_sent;
    std::vector<std::size_t> m_packetsIn;
};

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    // Plugs in a device holding `card`; it lives as long as the test bed.
    UsbReaderDevice& add(const UsbDeviceLayout& layout, device::CardImage card);

    // Pulls the device's plug: its sysfs entry and device node go, and a
    // program that still has it open gets ENODEV for every request.
    // plugBack() puts it in again, in the same place, holding what it held.
    void unplug(UsbReaderDevice& device);
    void plugBack(UsbReaderDevice& device);

    // The test bed's folder, and the device node's file in it (to take its
    // permissions away).
    std::string rootDir() const;
    std::string devFile(const UsbReaderDevice& device) const;

private:
    void attach(UsbReaderDevice& device, void* handler);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sdtapitest
