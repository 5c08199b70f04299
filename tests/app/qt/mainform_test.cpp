// MainForm right after start-up: its controls, their places and contents, the
// two queries, and the display operations driven directly.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/formdesign.h"
#include "app/qt/mainform_qt.h"
#include "base/platformerror.h"
#include "modalboxcloser.h"
#include "qtprinters.h"

namespace {

QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QString toQString(std::string_view latin1) {
    return QString::fromLatin1(latin1.data(), qsizetype(latin1.size()));
}

// Read is never pressed here, so no reader library function is needed.
const reader::ReaderLibrary kNoLibrary{};

class MainFormTest : public testing::Test {
protected:
    template <typename T>
    T* control(const char* name) {
        T* found = m_form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    app::TMainForm m_form{kNoLibrary};
};

TEST_F(MainFormTest, WindowHasCaptionClientAreaAndFont) {
    EXPECT_EQ(m_form.objectName(), toQString(app::kFormName));
    EXPECT_EQ(m_form.windowTitle(), toQString(app::kFormCaption));
    EXPECT_EQ(m_form.size(), QSize(app::kClientWidth, app::kClientHeight));
    EXPECT_EQ(m_form.font().family(), toQString(app::kFontFace));
    EXPECT_EQ(m_form.font().pixelSize(), app::kFontCharHeight);
    EXPECT_TRUE(m_form.isWindow());
}

TEST_F(MainFormTest, CaptionStaysExactWhenShown) {
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("Tavrin二代证读卡器DEMO"));
    EXPECT_EQ(m_form.size(), QSize(451, 561));
}

QRect toQRect(const app::DesignRect& rect) {
    return {rect.left, rect.top, rect.width, rect.height};
}

// What a control shows right after start-up: a list its first entry, the
// memo nothing (FormCreate removes its design-time line), every other
// control its design-time text.
QString textAfterStartUp(const app::ControlDesign& design) {
    if (design.name == "ComboBox_Port")
        return QString::fromStdU16String(app::portListEntries().front());
    if (design.name == "ComboBox_Baud")
        return QString::fromStdU16String(app::speedListEntries().front());
    if (design.kind == app::ControlKind::Memo) return QString();
    return toQString(design.text);
}

// The widget's kind as the form design names it, and the text it shows.
std::pair<std::optional<app::ControlKind>, QString> kindAndText(const QWidget* widget) {
    using enum app::ControlKind;
    if (auto* list = qobject_cast<const QComboBox*>(widget))
        return {DropDownList, list->currentText()};
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) return {GroupBox, group->title()};
    if (auto* button = qobject_cast<const QPushButton*>(widget))
        return {PushButton, button->text()};
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(widget))
        return {Memo, memo->toPlainText()};
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return {widget->objectName().startsWith(u"Image_") ? Picture : Label, label->text()};
    return {std::nullopt, QString()};
}

TEST_F(MainFormTest, EveryControlOfTheFormDesignHasItsKindParentPlaceSizeTextAndFont) {
    for (const app::ControlDesign& design : app::mainFormControls()) {
        SCOPED_TRACE(std::string(design.name));
        QWidget* widget = control<QWidget>(std::string(design.name).c_str());
        ASSERT_NE(widget, nullptr);
        ASSERT_NE(widget->parentWidget(), nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), toQString(design.parent));
        EXPECT_EQ(widget->geometry(), toQRect(design.rect));
        const auto [kind, text] = kindAndText(widget);
        EXPECT_EQ(kind, design.kind);
        EXPECT_EQ(text, textAfterStartUp(design));
        EXPECT_EQ(widget->font().pixelSize(), app::kFontCharHeight);
    }
}

TEST_F(MainFormTest, EveryWidgetIsInTheFormDesign) {
    for (const QWidget* widget : m_form.findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_"))
            continue;  // the toolkit's own parts of a control (a list's popup, a viewport)
        EXPECT_NE(app::findControl(widget->objectName().toStdString()), nullptr)
            << widget->objectName().toStdString();
    }
}

TEST_F(MainFormTest, ResizingTheWindowMovesNoControl) {
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    for (const QSize size : {QSize(900, 1000), QSize(200, 150), QSize(451, 561)}) {
        m_form.resize(size);
        QApplication::processEvents();
        for (const app::ControlDesign& design : app::mainFormControls()) {
            SCOPED_TRACE(std::string(design.name));
            QWidget* widget = control<QWidget>(std::string(design.name).c_str());
            ASSERT_NE(widget, nullptr);
            EXPECT_EQ(widget->geometry(), toQRect(design.rect));
        }
    }
}

QStringList itemsOf(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

TEST_F(MainFormTest, ListsAreFilledAndFirstEntriesSelected) {
    auto* ports = control<QComboBox>("ComboBox_Port");
    auto* speeds = control<QComboBox>("ComboBox_Baud");
    ASSERT_TRUE(ports && speeds);

    QStringList expectedPorts, expectedSpeeds;
    for (const std::u16string& entry : app::portListEntries())
        expectedPorts << QString::fromStdU16String(entry);
    for (const std::u16string& entry : app::speedListEntries())
        expectedSpeeds << QString::fromStdU16String(entry);
    EXPECT_EQ(itemsOf(ports), expectedPorts);
    EXPECT_EQ(itemsOf(speeds), expectedSpeeds);
    for (QComboBox* list : {ports, speeds}) {
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_FALSE(list->isEditable());
        EXPECT_EQ(list->maxVisibleItems(), app::kListVisibleEntries);
    }
}

TEST_F(MainFormTest, OpenPortListShowsEightEntries) {
    ASSERT_EQ(QApplication::style()->name(), QStringLiteral("windows"));
    auto* ports = control<QComboBox>("ComboBox_Port");
    ASSERT_NE(ports, nullptr);
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    ports->showPopup();
    QApplication::processEvents();
    const QAbstractItemView* view = ports->view();
    int fullyVisible = 0;
    for (int row = 0; row < ports->count(); ++row) {
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        if (rect.top() >= 0 && rect.bottom() < view->viewport()->height()) ++fullyVisible;
    }
    ports->hidePopup();
    EXPECT_EQ(fullyVisible, 8);
    EXPECT_EQ(ports->currentIndex(), 0);
}

TEST_F(MainFormTest, MemoAndPictureStartEmpty) {
    auto* memo = control<QPlainTextEdit>("Memo_Msg");
    auto* photo = control<QLabel>("Image_Photo");
    ASSERT_TRUE(memo && photo);
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_EQ(memo->document()->blockCount(), 1);
    EXPECT_TRUE(photo->pixmap().isNull());
    EXPECT_TRUE(photo->text().isEmpty());
}

TEST_F(MainFormTest, MemoWrapsHasNoScrollBarsAndIsEditable) {
    auto* memo = control<QPlainTextEdit>("Memo_Msg");
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(memo->isReadOnly());

    // A line longer than the memo is wide wraps into several visual lines.
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    m_form.setMemoText(std::u16string(200, u'x'));
    QApplication::processEvents();
    const QTextBlock block = memo->document()->firstBlock();
    ASSERT_NE(block.layout(), nullptr);
    EXPECT_GT(block.layout()->lineCount(), 1);
}

TEST_F(MainFormTest, NeitherButtonIsDefault) {
    for (const char* name : {"Button_Read", "Button_Clear"}) {
        auto* button = control<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isDefault()) << name;
        EXPECT_FALSE(button->autoDefault()) << name;
    }
}

TEST_F(MainFormTest, TabKeyVisitsPortReadClearMemoBaudInTurn) {
    m_form.show();
    QApplication::setActiveWindow(&m_form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    auto* first = control<QWidget>("ComboBox_Port");
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::OtherFocusReason);
    const std::vector<const app::ControlDesign*> chain = app::tabChain();
    QStringList expected, visited{QApplication::focusWidget()->objectName()};
    for (const app::ControlDesign* stop : chain) expected << toQString(stop->name);
    expected << expected.front();  // round to the first again
    for (std::size_t step = 0; step < chain.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, expected);
    EXPECT_TRUE(control<QPlainTextEdit>("Memo_Msg")->toPlainText().isEmpty())
        << "Tab in the memo moves on instead of typing a tab";
}

TEST_F(MainFormTest, StartsWithUsbAndFastestSpeed) {
    EXPECT_EQ(m_form.GetPortNum(), 1001);
    EXPECT_EQ(m_form.GetPortBaud(), 115200);
}

TEST_F(MainFormTest, PortNumberIsTheIndexExceptUsb) {
    auto* ports = control<QComboBox>("ComboBox_Port");
    ASSERT_NE(ports, nullptr);
    const std::pair<const char*, int> cases[] = {{"COM01", 1},  {"COM02", 2},  {"COM09", 9},
                                                 {"COM10", 10}, {"COM16", 16}, {"USB", 1001}};
    for (const auto& [text, port] : cases) {
        ports->setCurrentText(QString::fromLatin1(text));
        ASSERT_EQ(ports->currentText(), QString::fromLatin1(text));
        EXPECT_EQ(m_form.GetPortNum(), port) << text;
    }
}

TEST_F(MainFormTest, SpeedIsTheSelectedTextAsANumber) {
    auto* speeds = control<QComboBox>("ComboBox_Baud");
    ASSERT_NE(speeds, nullptr);
    const int expected[] = {115200, 57600, 38400, 19200, 9600};
    for (int index = 0; index < 5; ++index) {
        speeds->setCurrentIndex(index);
        EXPECT_EQ(m_form.GetPortBaud(), expected[index]) << index;
    }
}

TEST_F(MainFormTest, StepMessageIsPlainUntitledOkBoxWithApplicationTitle) {
    const std::u16string text = u"寻卡失败.ErrCode = 128 <b>x</b>";
    ModalBoxCloser closer;
    m_form.showMessage(text);
    ASSERT_EQ(closer.boxes().size(), 1u);
    const ShownBox& box = closer.boxes().front();
    EXPECT_TRUE(box.isMessageBox);
    EXPECT_EQ(box.title, QStringLiteral("app_tests"));
    EXPECT_EQ(box.text, QString::fromStdU16String(text));
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttonCount, 1);
    EXPECT_TRUE(box.hasOkButton);
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("Tavrin二代证读卡器DEMO"));
}

TEST_F(MainFormTest, MemoShowsMarkupLiterally) {
    auto* memo = control<QPlainTextEdit>("Memo_Msg");
    ASSERT_NE(memo, nullptr);
    const std::u16string text = u"姓名：<b>x</b>\r\n\r\n<img src=\"a.png\">&amp;";
    m_form.setMemoText(text);
    // Line ends become paragraph breaks; every other character stays as given.
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("姓名：<b>x</b>\n\n<img src=\"a.png\">&amp;"));
}

// A 102 x 126 picture whose every pixel differs from its neighbours.
QImage patternPicture() {
    QImage image(102, 126, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x * 7 + y * 3) & 0xff));
    return image;
}

class PictureTest : public MainFormTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // What the picture area shows, as drawn.
    QImage shownPicture() {
        auto* photo = control<QLabel>("Image_Photo");
        return photo == nullptr ? QImage() : photo->grab().toImage();
    }

    QTemporaryDir m_dir;
};

TEST_F(PictureTest, PictureIsDrawnAtItsOwnSizeFromTopLeftAndClipped) {
    const QImage picture = patternPicture();
    ASSERT_TRUE(picture.save(path("photo.bmp"), "BMP"));
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    const QImage empty = shownPicture();

    m_form.loadPicture(path("photo.bmp").toStdString());

    const QImage shown = shownPicture();
    ASSERT_EQ(shown.size(), QSize(96, 129));
    for (int y = 0; y < 129; ++y) {
        for (int x = 0; x < 96; ++x) {
            const QRgb expected = y < 126 ? picture.pixel(x, y) : empty.pixel(x, y);
            ASSERT_EQ(shown.pixel(x, y), expected) << "at " << x << "," << y;
        }
    }
}

// Run with a device pixel ratio above 1 (QT_SCALE_FACTOR; CTest runs it at
// 2 and 1.5), the picture keeps its share of the scaled area: it is drawn
// stretched by that ratio from the top-left corner, and clipped. The
// pattern's red and green grow by 2 per pixel across and down, so each
// shown pixel tells where in the picture it came from; a smooth stretch may
// blend neighbours, hence the tolerance.
TEST_F(PictureTest, PictureIsScaledWithItsAreaOnAScreenOfHigherResolution) {
    ASSERT_TRUE(patternPicture().save(path("photo.bmp"), "BMP"));
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    const qreal ratio = m_form.devicePixelRatioF();
    if (ratio <= 1.0) GTEST_SKIP() << "the screen's device pixel ratio is 1";
    const QImage empty = shownPicture();

    m_form.loadPicture(path("photo.bmp").toStdString());

    const QImage shown = shownPicture();
    ASSERT_EQ(shown.size(), empty.size());
    const int width = qRound(102 * ratio);
    const int height = qRound(126 * ratio);
    const auto source = [](int shownAt, int shownLength, int length) {
        return std::clamp((shownAt + 0.5) * length / shownLength - 0.5, 0.0, length - 1.0);
    };
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            const bool right = y >= height
                                   ? pixel == empty.pixel(x, y)
                                   : std::abs(qRed(pixel) - 2 * source(x, width, 102)) <= 6 &&
                                         std::abs(qGreen(pixel) - 2 * source(y, height, 126)) <= 6;
            if (!right && wrong++ < 5)
                ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << pixel;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PictureTest, FailedLoadRaisesPlatformErrorAndKeepsThePicture) {
    ASSERT_TRUE(patternPicture().save(path("photo.bmp"), "BMP"));
    QFile garbage(path("garbage.bmp"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("BM this is not a bitmap");
    garbage.close();
    QFile truncated(path("truncated.bmp"));
    QFile whole(path("photo.bmp"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly) && truncated.open(QIODevice::WriteOnly));
    truncated.write(whole.read(100));
    truncated.close();
    QFile shortHeader(path("header.bmp"));
    ASSERT_TRUE(whole.seek(0) && shortHeader.open(QIODevice::WriteOnly));
    shortHeader.write(whole.read(30));
    shortHeader.close();
    QFile lastRowCut(path("lastrow.bmp"));
    ASSERT_TRUE(whole.seek(0) && lastRowCut.open(QIODevice::WriteOnly));
    lastRowCut.write(whole.read(whole.size() - 1));
    lastRowCut.close();

    // A folder where the picture's file should be.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.bmp")));

    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    m_form.loadPicture(path("photo.bmp").toStdString());
    const QImage before = shownPicture();

    for (const char* name : {"garbage.bmp", "truncated.bmp", "header.bmp", "lastrow.bmp",
                             "missing.bmp", "folder.bmp"}) {
        SCOPED_TRACE(name);
        try {
            m_form.loadPicture(path(name).toStdString());
            ADD_FAILURE() << "no error raised";
        } catch (const base::PlatformError& error) {
            // The message names the file by the path it was asked for.
            EXPECT_NE(std::string(error.what()).find(path(name).toStdString()), std::string::npos)
                << error.what();
        }
        EXPECT_TRUE(shownPicture() == before) << "the shown picture changed";
    }
}

TEST_F(PictureTest, ClearEmptiesMemoAndPicture) {
    ASSERT_TRUE(patternPicture().save(path("photo.bmp"), "BMP"));
    m_form.loadPicture(path("photo.bmp").toStdString());
    m_form.setMemoText(u"读卡成功.");
    auto* clear = control<QPushButton>("Button_Clear");
    ASSERT_NE(clear, nullptr);

    clear->click();
    EXPECT_TRUE(control<QPlainTextEdit>("Memo_Msg")->toPlainText().isEmpty());
    EXPECT_TRUE(control<QLabel>("Image_Photo")->pixmap().isNull());
    EXPECT_TRUE(QFile::exists(path("photo.bmp")));

    // Clear on an empty window changes nothing.
    clear->click();
    EXPECT_TRUE(control<QPlainTextEdit>("Memo_Msg")->toPlainText().isEmpty());
    EXPECT_TRUE(control<QLabel>("Image_Photo")->pixmap().isNull());
}

}  // namespace
