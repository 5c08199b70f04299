#include "scriptedlibrary.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/platformerror.h"
#include "base/utf.h"
#include "photo/bitmapheader.h"

namespace readertest {
namespace {

constexpr int kUnscripted = -999;

Script g_script;
std::vector<std::string> g_log;
std::map<const void*, std::string> g_bufferNames;

std::string bufferName(const void* buffer, std::string name, std::size_t size) {
    if (const auto known = g_bufferNames.find(buffer); known != g_bufferNames.end())
        return known->second;
    const auto taken = [&](const std::string& candidate) {
        return std::any_of(g_bufferNames.begin(), g_bufferNames.end(),
                           [&](const auto& entry) { return entry.second == candidate; });
    };
    while (taken(name)) name += '\'';
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    if (!std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }))
        name += "(not zeroed)";
    g_bufferNames.emplace(buffer, name);
    return name;
}

// Logs `call`; returns the next scripted result, or -999 when none is left.
int answer(std::deque<int>& results, const std::string& call) {
    if (results.empty()) {
        g_log.push_back(call + " unscripted");
        return kUnscripted;
    }
    g_log.push_back(call);
    const int result = results.front();
    results.pop_front();
    return result;
}

std::string joined(std::initializer_list<std::string> parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

void deliverRecords(unsigned char* text, int* textLength, unsigned char* photo, int* photoLength) {
    std::copy_n(g_script.text.begin(), std::min<std::size_t>(g_script.textBytes, 256), text);
    *textLength = g_script.reportedTextLength;
    for (int i = 0; i < 1024; ++i) photo[i] = static_cast<unsigned char>(0xA0 + i % 7);
    *photoLength = 1024;
}

int IDCARD_LIBCALL setComBaud(int port, int currentBaud, int desiredBaud) {
    return answer(g_script.setComBaud,
                  "SDT_SetCOMBaud(" +
                      joined({std::to_string(port), std::to_string(currentBaud),
                              std::to_string(desiredBaud)}) +
                      ")");
}

int IDCARD_LIBCALL getComBaud(int port, int* baud) {
    const int result = answer(g_script.getComBaud, "SDT_GetCOMBaud(" + std::to_string(port) + ", " +
                                                       bufferName(baud, "&currentBaud", 0) + ")");
    if (result == 144) *baud = g_script.deviceBaud;
    return result;
}

int IDCARD_LIBCALL getSamIdToStr(int port, char* samId, int ifOpen) {
    const int result = answer(
        g_script.getSamId,
        "SDT_GetSAMIDToStr(" +
            joined({std::to_string(port), bufferName(samId, "samId", 64), std::to_string(ifOpen)}) +
            ")");
    if (result == 144) {
        std::memset(samId, '7', 63);  // the longest identifier the library may write
        samId[63] = '\0';
    }
    return result;
}

int IDCARD_LIBCALL startFindIdCard(int port, unsigned char* managementInfo, int ifOpen) {
    const int result =
        answer(g_script.findCard,
               "SDT_StartFindIDCard(" +
                   joined({std::to_string(port), bufferName(managementInfo, "managementInfo", 8),
                           std::to_string(ifOpen)}) +
                   ")");
    if (result == 159) std::memset(managementInfo, 0x5A, 4);
    return result;
}

int IDCARD_LIBCALL selectIdCard(int port, unsigned char* managementInfo, int ifOpen) {
    const int result =
        answer(g_script.selectCard,
               "SDT_SelectIDCard(" +
                   joined({std::to_string(port), bufferName(managementInfo, "managementInfo", 8),
                           std::to_string(ifOpen)}) +
                   ")");
    if (result == 144) std::memset(managementInfo, 0xA5, 8);
    return result;
}

int IDCARD_LIBCALL readBaseMsg(int port, unsigned char* text, int* textLength, unsigned char* photo,
                               int* photoLength, int ifOpen) {
    const int result = answer(
        g_script.read,
        "SDT_ReadBaseMsg(" +
            joined({std::to_string(port), bufferName(text, "text", 257),
                    bufferName(textLength, "&textLength", sizeof(int)),
                    bufferName(photo, "photo", 1025),
                    bufferName(photoLength, "&photoLength", sizeof(int)), std::to_string(ifOpen)}) +
            ")");
    if (result == 144) deliverRecords(text, textLength, photo, photoLength);
    return result;
}

int IDCARD_LIBCALL readBaseFpMsg(int port, unsigned char* text, int* textLength,
                                 unsigned char* photo, int* photoLength, unsigned char* fingerprint,
                                 int* fingerprintLength, int ifOpen) {
    const int result =
        answer(g_script.readFp,
               "SDT_ReadBaseFPMsg(" +
                   joined({std::to_string(port), bufferName(text, "text", 257),
                           bufferName(textLength, "&textLength", sizeof(int)),
                           bufferName(photo, "photo", 1025),
                           bufferName(photoLength, "&photoLength", sizeof(int)),
                           bufferName(fingerprint, "fingerprint", 1025),
                           bufferName(fingerprintLength, "&fingerprintLength", sizeof(int)),
                           std::to_string(ifOpen)}) +
                   ")");
    if (result == 144) {
        deliverRecords(text, textLength, photo, photoLength);
        std::memset(fingerprint, 0xF0, 1024);
        *fingerprintLength = 1024;
    }
    return result;
}

int IDCARD_LIBCALL unpackPhoto(char* photoRecord, unsigned char* pixels, int mode) {
    const int result = answer(
        g_script.unpack, "unpack(" +
                             joined({bufferName(photoRecord, "photo", 1025),
                                     bufferName(pixels, "decoded", photo::kDecodedPhotoBufferBytes),
                                     std::to_string(mode)}) +
                             ")");
    if (result == 1) {
        for (int i = 0; i < photo::kDecodedPhotoBytes; ++i)
            pixels[i] = static_cast<unsigned char>(i % 251);
        std::copy(std::begin(kFirstPixel), std::end(kFirstPixel), pixels);
    }
    return result;
}

}  // namespace

void startScript(Script script) {
    g_script = std::move(script);
    g_log.clear();
    g_bufferNames.clear();
}

const std::vector<std::string>& callLog() {
    return g_log;
}

reader::ReaderLibrary scriptedLibrary() {
    return {&setComBaud,   &getComBaud,    &getSamIdToStr, &startFindIdCard,
            &selectIdCard, &readBaseFpMsg, &readBaseMsg,   &unpackPhoto};
}

int RecordingView::GetPortNum() {
    g_log.push_back("view.GetPortNum");
    return m_port;
}

int RecordingView::GetPortBaud() {
    g_log.push_back("view.GetPortBaud");
    return m_baud;
}

void RecordingView::clearMemo() {
    g_log.push_back("view.clearMemo");
    memo.clear();
}

void RecordingView::clearPicture() {
    g_log.push_back("view.clearPicture");
    picture.reset();
}

void RecordingView::showMessage(const std::u16string& text) {
    g_log.push_back("view.showMessage(" + base::toUtf8(text) + ")");
}

void RecordingView::loadPicture(const std::filesystem::path& file) {
    g_log.push_back("view.loadPicture(" + file.string() + ")");
    if (failLoad) throw base::PlatformError("the picture cannot be loaded");
    picture = std::filesystem::file_size(file);
}

void RecordingView::setMemoText(const std::u16string& text) {
    g_log.push_back("view.setMemoText");
    memo = text;
}

}  // namespace readertest
