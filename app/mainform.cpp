#include "app/mainform.h"

#include "app/messageboxes.h"
#include "app/pictureloader.h"
#include "reader/readcommand.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

#include <exception>
#include <stdexcept>

namespace {

// Puts `widget` at its designed place, relative to its parent's top-left.
void place(QWidget* widget, const char* name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
}

QFont windowFont()
{
    // 8 points at 96 dpi; where Tahoma is missing the system's sans-serif
    // face stands in.
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

}  // namespace

TMainForm::TMainForm(const reader::ReaderLibrary& library, QWidget* parent)
    : QWidget(parent), m_library(library)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tavrin二代证读卡器DEMO"));
    setFont(windowFont());
    resize(451, 561);
    createControls();
    FormCreate();
}

void TMainForm::createControls()
{
    m_label1 = new QLabel(QStringLiteral("请选择设备端口："), this);
    place(m_label1, "Label1", 24, 21, 96, 13);

    m_portBox = new QComboBox(this);
    place(m_portBox, "ComboBox_Port", 126, 18, 115, 21);

    m_label2 = new QLabel(QStringLiteral("波特率："), this);
    place(m_label2, "Label2", 247, 21, 48, 13);

    m_baudBox = new QComboBox(this);
    place(m_baudBox, "ComboBox_Baud", 301, 18, 124, 21);

    for (QComboBox* list : {m_portBox, m_baudBox}) {
        list->setEditable(false);
        list->setMaxVisibleItems(8);
    }

    m_idCardBox = new QGroupBox(QStringLiteral("二代证"), this);
    place(m_idCardBox, "GroupBox_IdCard", 24, 40, 401, 497);

    // The picture is drawn at its own size from the top-left corner and
    // clipped to the area; it is never scaled or centred.
    m_photo = new QLabel(m_idCardBox);
    place(m_photo, "Image_Photo", 289, 24, 96, 129);
    m_photo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_photo->setScaledContents(false);

    m_readButton = new QPushButton(QStringLiteral("读卡"), m_idCardBox);
    place(m_readButton, "Button_Read", 303, 417, 75, 25);

    m_clearButton = new QPushButton(QStringLiteral("清空"), m_idCardBox);
    place(m_clearButton, "Button_Clear", 303, 456, 75, 25);

    for (QPushButton* button : {m_readButton, m_clearButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    m_memo = new QPlainTextEdit(QStringLiteral("Memo_Msg"), m_idCardBox);
    place(m_memo, "Memo_Msg", 16, 24, 255, 449);
    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setTabChangesFocus(true);

    setTabOrder(m_portBox, m_readButton);
    setTabOrder(m_readButton, m_clearButton);
    setTabOrder(m_clearButton, m_memo);
    setTabOrder(m_memo, m_baudBox);

    connect(m_readButton, &QPushButton::clicked, this, &TMainForm::Button_ReadClick);
    connect(m_clearButton, &QPushButton::clicked, this, &TMainForm::Button_ClearClick);
}

void TMainForm::FormCreate()
{
    m_portBox->addItem(QStringLiteral("USB"));
    for (int n = 1; n <= 16; ++n)
        m_portBox->addItem(QString::asprintf("COM%02d", n));
    m_portBox->setCurrentIndex(0);

    for (const char* speed : {"115200", "57600", "38400", "19200", "9600"})
        m_baudBox->addItem(QString::fromLatin1(speed));
    m_baudBox->setCurrentIndex(0);

    m_memo->clear();
}

int TMainForm::GetPortNum()
{
    const int index = m_portBox->currentIndex();
    return index == 0 ? 1001 : index;
}

int TMainForm::GetPortBaud()
{
    const QString text = m_baudBox->currentText();
    bool ok = false;
    const int speed = text.toInt(&ok, 10);
    if (!ok)
        throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    return speed;
}

void TMainForm::clearMemo()
{
    m_memo->clear();
}

void TMainForm::clearPicture()
{
    m_photo->clear();
}

void TMainForm::showMessage(const std::u16string& text)
{
    app::showStepMessage(this, QString::fromStdU16String(text));
}

void TMainForm::loadPicture(const std::filesystem::path& file)
{
    const QImage image = app::loadPictureFile(QString::fromStdU16String(file.u16string()));
    m_photo->setPixmap(QPixmap::fromImage(image));
}

void TMainForm::setMemoText(const std::u16string& text)
{
    m_memo->setPlainText(QString::fromStdU16String(text));
}

void TMainForm::Button_ReadClick()
{
    try {
        reader::ReadCommand(*this, m_library);
    } catch (const std::exception& error) {
        app::showErrorDisplay(this, QString::fromUtf8(error.what()));
    }
}

void TMainForm::Button_ClearClick()
{
    m_memo->clear();
    m_photo->clear();
}
