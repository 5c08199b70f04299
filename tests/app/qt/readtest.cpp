#include "readtest.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>

#include "qtprinters.h"

namespace {

// Every reader library setting a read test may change; unset around each test.
const char* const kReaderSettings[] = {"SDTAPI_PORT_1001",  "SDTAPI_FAULTS_1001",
                                       "SDTAPI_SPEED_1001", "SDTAPI_PORT_3",
                                       "SDTAPI_TIMEOUT_MS", "SDTAPI_PROBE_TIMEOUT_MS"};

}  // namespace

void waitForReadEnd(app::TMainForm& form) {
    // A read ends by enabling Read again, after its boxes have closed.
    auto* read = form.findChild<QPushButton*>(QStringLiteral("Button_Read"));
    if (read == nullptr) return;
    if (!QTest::qWaitFor([read] { return read->isEnabled(); }, kReadEndDeadlineMs))
        ADD_FAILURE() << "the read did not end within " << kReadEndDeadlineMs / 1000 << " s";
}

QString asShownInMemo(const std::u16string& report) {
    return QString::fromStdU16String(report).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

void ReadTest::SetUp() {
    ASSERT_TRUE(m_dir.isValid());
    m_previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    for (const char* name : kReaderSettings) unsetenv(name);
    // "USB" is the built-in virtual reader only when asked for.
    setenv("SDTAPI_PORT_1001", "virtual", 1);
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
    m_emptyPicture = shownPicture();
}

void ReadTest::TearDown() {
    for (const char* name : kReaderSettings) unsetenv(name);
    QFile::setPermissions(m_dir.filePath(QStringLiteral("zp1.bmp")),
                          QFile::ReadOwner | QFile::WriteOwner);
    QDir::setCurrent(m_previousDir);
}

std::vector<ShownBox> ReadTest::press(const char* buttonName) {
    auto* button = control<QPushButton>(buttonName);
    if (button == nullptr) return {};
    ModalBoxCloser closer;
    QTest::mouseClick(button, Qt::LeftButton);
    waitForReadEnd(m_form);
    return closer.boxes();
}

QString ReadTest::memoText() {
    return control<QPlainTextEdit>("Memo_Msg")->toPlainText();
}

bool ReadTest::pictureEmpty() {
    return control<QLabel>("Image_Photo")->pixmap().isNull();
}

QImage ReadTest::shownPicture() {
    return control<QLabel>("Image_Photo")->grab().toImage();
}

void ReadTest::fillDisplays() {
    QImage picture(102, 126, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = m_dir.filePath(QStringLiteral("earlier.bmp"));
    ASSERT_TRUE(picture.save(file, "BMP"));
    m_form.loadPicture(file.toStdString());
    m_form.setMemoText(u"earlier text");
    ASSERT_FALSE(pictureEmpty());
    ASSERT_FALSE(memoText().isEmpty());
}

void ReadTest::expectPictureShowsPhotoFile() {
    const QImage file(QStringLiteral("zp1.bmp"));
    ASSERT_EQ(file.size(), QSize(102, 126));
    const QImage shown = shownPicture();
    ASSERT_EQ(shown.size(), QSize(96, 129));
    int differing = 0;
    for (int y = 0; y < 129; ++y) {
        for (int x = 0; x < 96; ++x) {
            const QRgb expected = y < 126 ? file.pixel(x, y) : m_emptyPicture.pixel(x, y);
            if (shown.pixel(x, y) != expected && differing++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " differs";
        }
    }
    EXPECT_EQ(differing, 0);
    // A real photo, not a blank: its pixels are not all alike.
    EXPECT_NE(file.pixel(10, 10), file.pixel(50, 60));
}
