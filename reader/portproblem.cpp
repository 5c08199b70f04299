/*
 * Turns the cause found for a port that could not be used into words: portCauseName gives a short
 * fixed name, portProblemText a sentence for the user, with advice where there is some. Both
 * switch over the same SDTAPI_PORT_ causes, so a new cause needs a case in each. The sentence is
 * built from the port's name and the cause, and the system's own error is added at the end.
 */
#include "reader/portproblem.h"

#include "base/ports.h"
#include "base/systemmessage.h"

namespace reader {
namespace {

// Where a maker's reader library goes (libraryfolders.h), as the user reads it.
#ifdef _WIN32
constexpr const char* kReaderLibraryFile = "sdtapi.dll";
// This is text for messages only: the variable is shown unexpanded, and changing the path here
// does not change where libraries are looked for. It has to be kept in step with the folders
// actually searched.
constexpr const char* kMakerFolder =
    "%ProgramData%\\idcard-reader\\reader (or the folder of the policy ReaderLibraryFolder "
    "or IDCARD_READER_LIBDIR)";
#else
constexpr const char* kReaderLibraryFile = "libsdtapi.so";
constexpr const char* kMakerFolder =
    "/usr/local/lib/idcard-reader/reader (or the folder IDCARD_READER_LIBDIR names)";
#endif

}  // namespace

std::string_view portCauseName(int cause) {
    // There is no default case, so a cause without a name leaves the switch and gives "unknown".
    // The views returned refer to string literals and stay valid for the life of the program.
    switch (cause) {
        case SDTAPI_PORT_OPENS:
            return "opens";
        case SDTAPI_PORT_NOT_A_PORT:
            return "not_a_port";
        case SDTAPI_PORT_NO_DEVICE:
            return "no_device";
        case SDTAPI_PORT_BAD_SETTING:
            return "bad_setting";
        case SDTAPI_PORT_ABSENT:
            return "absent";
        case SDTAPI_PORT_IN_USE:
            return "in_use";
        case SDTAPI_PORT_ACCESS_DENIED:
            return "access_denied";
        case SDTAPI_PORT_NOT_SERIAL_LINE:
            return "not_serial_line";
        case SDTAPI_PORT_LINE_FAILED:
            return "line_failed";
        case SDTAPI_PORT_INTERNAL_ERROR:
            return "internal_error";
        case SDTAPI_PORT_NO_USB_SUPPORT:
            return "no_usb_support";
        case SDTAPI_PORT_NO_USB_READER:
            return "no_usb_reader";
        case SDTAPI_PORT_HELD_BY_DRIVER:
            return "held_by_driver";
        case SDTAPI_PORT_NOT_A_READER:
            return "not_a_reader";
    }
    return "unknown";
}

std::string portProblemText(const PortProblem& problem) {
    const int port = problem.port;
    // base::portName is asked only about numbers in the serial or USB range; any other number N is
    // shown as "port N", which also suits the message that it is no port at all.
    const std::string name = base::isSerialPort(port) || base::isUsbPort(port)
                                 ? base::portName(port)
                                 : "port " + std::to_string(port);
    std::string text;
    // The cases set text and break instead of returning, so that each of them can still receive
    // the system error below.
    switch (problem.cause) {
        case SDTAPI_PORT_OPENS:
            // The cause comes from a check made after the read failed, so the port may have become
            // free in between; the wording covers that.
            text = name + " opens now: it could not be used at the time of the read";
            break;
        case SDTAPI_PORT_NOT_A_PORT:
            text = name + " is not a port the reader library knows";
            break;
        case SDTAPI_PORT_NO_DEVICE:
            text = "no device is set up for " + name;
            break;
        case SDTAPI_PORT_BAD_SETTING:
            text = "the setting of " + name + " is malformed, or its card file cannot be loaded";
            break;
        case SDTAPI_PORT_ABSENT:
            text = name + " does not exist (no such device, or it is unplugged)";
            break;
        case SDTAPI_PORT_IN_USE:
            text = name + " is in use by another program";
            break;
        case SDTAPI_PORT_ACCESS_DENIED:
#ifdef _WIN32
            // The text differs by system because the remedy does: on Linux a USB reader depends on
            // a udev rule, a serial port on membership of a group.
            text = "access to " + name + " is denied";
#else
            if (base::isUsbPort(port))
                text = "access to the USB reader of " + name +
                       " is denied (the package's udev rule, "
                       "/lib/udev/rules.d/70-idcard-reader.rules, gives the user at the "
                       "machine access: unplug the reader and plug it back in after installing; "
                       "another ID needs a line of its own there)";
            else
                text = "access to " + name + " is denied (is the user in the group dialout?)";
#endif
            break;
        case SDTAPI_PORT_NOT_SERIAL_LINE:
            text = name + " is set up as a device that is not a serial line";
            break;
        case SDTAPI_PORT_LINE_FAILED:
            text = name + " opened, but refused the line settings";
            break;
        case SDTAPI_PORT_INTERNAL_ERROR:
            // The port is left out, since the failure is the library's own and not the port's.
            text = "the reader library failed inside";
            break;
        case SDTAPI_PORT_NO_USB_SUPPORT:
            // Names the file and folder from the constants above, so the advice fits the system
            // the program was built for.
            text = name +
                   " reaches no reader: our reader library has no USB support. Put the maker's "
                   "reader library (" +
                   std::string(kReaderLibraryFile) + ") in " + kMakerFolder +
                   ", or set SDTAPI_PORT_1001=virtual for the built-in sample card";
            break;
        case SDTAPI_PORT_NO_USB_READER:
            text = name +
                   " finds no USB reader: none of a known ID is plugged in (idcard-read "
                   "--list-ports shows those that are; SDTAPI_USB_IDS adds IDs; "
                   "SDTAPI_PORT_1001=virtual gives the built-in sample card)";
            break;
        case SDTAPI_PORT_HELD_BY_DRIVER:
            text = "the USB reader of " + name + " is held by a driver of the system";
            break;
        case SDTAPI_PORT_NOT_A_READER:
            text = "the USB device of " + name +
                   " has no interface of the reader's kind (two bulk pipes each way)";
            break;
        default:
            // A library may report a cause this program has no words for; its number is shown so
            // that it can still be looked up.
            text = name + " cannot be used (cause " + std::to_string(problem.cause) + ")";
            break;
    }
    // Zero means that no system error was recorded. Otherwise it follows the sentence for whatever
    // cause: SDTAPI_PORT_IN_USE with error 16 gives "... is in use by another program (system
    // error 16: ...)", ending with the system's message.
    if (problem.systemError != 0)
        text += " (system error " + std::to_string(problem.systemError) + ": " +
                base::systemMessage(static_cast<unsigned long>(problem.systemError)) + ")";
    return text;
}

}  // namespace reader
