// The words of the service in Windows' notification area.
#include "serve/tray/traytext.h"

#include <gtest/gtest.h>

namespace {

using Kind = serve::ReaderState::Kind;

TEST(TrayTooltip, addressAndTheReadersState) {
    const struct {
        serve::ReaderState state;
        std::u16string_view secondLine;
    } cases[] = {
        {{Kind::Unknown, std::nullopt}, u"读卡器 USB：尚未使用"},
        {{Kind::NoCard, std::nullopt}, u"读卡器 USB：就绪，无卡"},
        {{Kind::Card, std::nullopt}, u"读卡器 USB：有卡"},
        {{Kind::Failed, reader::StepFailure{reader::ReadStep::GetBaud, 1, u"端口打开失败"}},
         u"读卡器 USB：端口打开失败（1）"},
        {{Kind::NoLibrary, std::nullopt,
          "The reader library C:\\x\\sdtapi.dll lacks SDT_SelectIDCard"},
         u"读卡器 USB：读卡库不可用 The reader library C:\\x\\sdtapi.dll lacks SDT_SelectIDCard"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(serve::trayTooltip("http://127.0.0.1:17890/", "USB", c.state),
                  u"网页读卡服务 http://127.0.0.1:17890/\n" + std::u16string(c.secondLine));
}

TEST(TrayTooltip, aLongMessageIsCutToTheNotificationAreasLimit) {
    serve::ReaderState state{Kind::Failed, reader::StepFailure{reader::ReadStep::ReadCard, 65,
                                                               std::u16string(200, u'错')}};
    const std::u16string tip = serve::trayTooltip("http://127.0.0.1:17890/", "COM16", state);
    EXPECT_EQ(tip.size(), serve::kTooltipUnits);
    EXPECT_EQ(tip.back(), u'…');
    // A cut never leaves half of a surrogate pair.
    std::u16string astral;
    for (int i = 0; i < 100; ++i) astral += u"\U00020000";
    state.failure->message = u"x" + astral;
    const std::u16string cut = serve::trayTooltip("http://127.0.0.1:17890/", "COM1", state);
    EXPECT_LE(cut.size(), serve::kTooltipUnits);
    const char16_t beforeEllipsis = cut[cut.size() - 2];
    EXPECT_FALSE(beforeEllipsis >= 0xD800 && beforeEllipsis < 0xDC00);
}

TEST(TrayMessages, nameTheAddressTheErrorAndTheLog) {
    EXPECT_NE(serve::alreadyRunningText("http://127.0.0.1:17890/")
                  .find(u"已在运行：http://127.0.0.1:17890/"),
              std::u16string::npos);
    const std::u16string cannot = serve::cannotStartText(
        "cannot listen on 127.0.0.1:17890: Only one usage", "C:\\用户\\idcard-serve.log");
    EXPECT_NE(cannot.find(u"无法启动"), std::u16string::npos);
    EXPECT_NE(cannot.find(u"cannot listen on 127.0.0.1:17890"), std::u16string::npos);
    EXPECT_NE(cannot.find(u"C:\\用户\\idcard-serve.log"), std::u16string::npos);
}

TEST(TrayDiagnostics, theReportGoesToTheClipboardWithWindowsLineEnds) {
    const struct {
        std::string_view report;
        std::u16string_view clipboard;
    } cases[] = {
        {"", u""},
        {"[program]\nversion: idcard-serve 1.0\n", u"[program]\r\nversion: idcard-serve 1.0\r\n"},
        // Lines already ending in CR LF keep one CR; text outside ASCII stays.
        {"a\r\n\nb: C:\\读卡器\n", u"a\r\n\r\nb: C:\\读卡器\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(serve::clipboardText(c.report), c.clipboard);
    EXPECT_EQ(serve::copyDiagnosticsMenuText(), u"复制诊断信息(&D)");
    EXPECT_EQ(serve::cannotCopyDiagnosticsText(5),
              u"无法复制诊断信息。Cannot copy the diagnostics report (system error 5).");
    EXPECT_EQ(serve::cannotCopyDiagnosticsText(0),
              u"无法复制诊断信息。Cannot copy the diagnostics report.");
}

}  // namespace
