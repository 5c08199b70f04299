#include "serve/tray/traytext.h"

#include "base/utf.h"

namespace serve {
namespace {

// Our own texts are UTF-8; one that is not shows as a replacement character.
std::u16string utf16(std::string_view utf8) {
    return base::fromUtf8(utf8).value_or(u"\uFFFD");
}

std::u16string stateText(const ReaderState& state) {
    switch (state.kind) {
        case ReaderState::Kind::Unknown:
            return u"尚未使用";
        case ReaderState::Kind::NoCard:
            return u"就绪，无卡";
        case ReaderState::Kind::Card:
            return u"有卡";
        case ReaderState::Kind::Failed:
            break;
        case ReaderState::Kind::NoLibrary:
            return u"读卡库不可用 " + utf16(state.problem);
    }
    if (!state.failure) return u"出错";
    return state.failure->message + u"（" + utf16(std::to_string(state.failure->code)) + u"）";
}

}  // namespace

std::u16string trayTitle() {
    return u"网页读卡服务";
}

std::u16string trayTooltip(std::string_view address, std::string_view portName,
                           const ReaderState& state) {
    std::u16string tip = trayTitle() + u" " + utf16(address) + u"\n读卡器 " + utf16(portName) +
                         u"：" + stateText(state);
    if (tip.size() > kTooltipUnits) {
        tip.resize(kTooltipUnits - 1);
        // Never leave half of a surrogate pair.
        if (tip.back() >= 0xD800 && tip.back() < 0xDC00) tip.pop_back();
        tip += u'…';
    }
    return tip;
}

std::u16string alreadyRunningText(std::string_view address) {
    return trayTitle() + u"已在运行：" + utf16(address) +
           u"\n\nThe service is already running at " + utf16(address);
}

std::u16string cannotStartText(std::string_view error, std::string_view logFile) {
    return trayTitle() + u"无法启动。The service cannot start.\n\n" + utf16(error) +
           u"\n\n日志 Log: " + utf16(logFile);
}

std::u16string portInUseAtLogonText(int port) {
    const std::u16string number = utf16(std::to_string(port));
    return u"端口 " + number +
           u" 正被占用（可能是另一位用户的读卡服务），空出后自动开始服务。\nPort " + number +
           u" is in use (perhaps by another user's service); serving starts once it is free.";
}

std::u16string waitingForPortTooltip(int port) {
    return trayTitle() + u"\n等待端口 " + utf16(std::to_string(port)) + u" 空出";
}

std::u16string libraryProblemText(std::string_view problem) {
    return u"读卡库不可用，不能读卡。The reader library cannot be used.\n" + utf16(problem);
}

std::u16string copyDiagnosticsMenuText() {
    return u"复制诊断信息(&D)";
}

std::u16string diagnosticsCopiedText() {
    return u"诊断信息已复制到剪贴板，可以粘贴给技术支持。\nThe diagnostics report is on the "
           u"clipboard.";
}

std::u16string cannotCopyDiagnosticsText(unsigned long systemError) {
    std::u16string text = u"无法复制诊断信息。Cannot copy the diagnostics report";
    if (systemError != 0) text += u" (system error " + utf16(std::to_string(systemError)) + u")";
    return text + u".";
}

std::u16string clipboardText(std::string_view utf8) {
    std::u16string text;
    for (const char16_t unit : utf16(utf8)) {
        if (unit == u'\n' && (text.empty() || text.back() != u'\r')) text += u'\r';
        text += unit;
    }
    return text;
}

std::u16string startWarningsText(std::size_t count) {
    return u"读卡器设置文件有 " + utf16(std::to_string(count)) +
           u" 处问题，已略过，详见日志。\nThe reader's settings have problems, skipped: see the "
           u"log.";
}

}  // namespace serve
