#include "app/qt/mainform_qt.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>
#include <string_view>
#include <vector>

#include "app/core/formdesign.h"
#include "app/qt/messageboxes_qt.h"
#include "app/qt/pictureloader_qt.h"
#include "reader/readcommand.h"

namespace {

QString toQString(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

QString toQString(std::string_view latin1) {
    return QString::fromLatin1(latin1.data(), qsizetype(latin1.size()));
}

QFont windowFont() {
    // 8 points at 96 dpi; where Tahoma is missing the system's sans-serif
    // face stands in.
    QFont font(toQString(app::kFontFace));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(app::kFontCharHeight);
    return font;
}

// A widget of the row's kind with its design-time text, not yet placed.
QWidget* createWidget(const app::ControlDesign& design, QWidget* parent) {
    const QString text = toQString(design.text);
    switch (design.kind) {
        case app::ControlKind::Label:
            return new QLabel(text, parent);
        case app::ControlKind::DropDownList:
            return new QComboBox(parent);
        case app::ControlKind::GroupBox:
            return new QGroupBox(text, parent);
        case app::ControlKind::Picture:
            return new QLabel(parent);
        case app::ControlKind::PushButton:
            return new QPushButton(text, parent);
        case app::ControlKind::Memo:
            return new QPlainTextEdit(text, parent);
    }
    return nullptr;
}

}  // namespace

namespace app {

TMainForm::TMainForm(const reader::ReaderLibrary& library, QWidget* parent)
    : QWidget(parent), m_library(library) {
    setObjectName(toQString(app::kFormName));
    setWindowTitle(toQString(app::kFormCaption));
    setFont(windowFont());
    resize(app::kClientWidth, app::kClientHeight);
    createControls();
    FormCreate();
}

void TMainForm::createControls() {
    // Every control at its designed place relative to its parent's top-left;
    // the table lists parents before their children.
    for (const app::ControlDesign& design : app::mainFormControls()) {
        QWidget* parent =
            design.parent == app::kFormName ? this : findChild<QWidget*>(toQString(design.parent));
        QWidget* widget = createWidget(design, parent);
        widget->setObjectName(toQString(design.name));
        widget->setGeometry(design.rect.left, design.rect.top, design.rect.width,
                            design.rect.height);
    }
    m_portBox = findChild<QComboBox*>(QStringLiteral("ComboBox_Port"));
    m_baudBox = findChild<QComboBox*>(QStringLiteral("ComboBox_Baud"));
    m_photo = findChild<QLabel*>(QStringLiteral("Image_Photo"));
    m_readButton = findChild<QPushButton*>(QStringLiteral("Button_Read"));
    m_clearButton = findChild<QPushButton*>(QStringLiteral("Button_Clear"));
    m_memo = findChild<QPlainTextEdit*>(QStringLiteral("Memo_Msg"));

    for (QComboBox* list : {m_portBox, m_baudBox}) {
        list->setEditable(false);
        list->setMaxVisibleItems(app::kListVisibleEntries);
    }

    // The picture is drawn at its own size in the window's pixels from the
    // top-left corner and clipped to the area; it is never centred. On a
    // screen of a higher device pixel ratio Qt stretches it, smoothly, with
    // the area.
    m_photo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_photo->setScaledContents(false);

    for (QPushButton* button : {m_readButton, m_clearButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    m_memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_memo->setTabChangesFocus(true);

    const std::vector<const app::ControlDesign*> chain = app::tabChain();
    for (std::size_t i = 1; i < chain.size(); ++i)
        setTabOrder(findChild<QWidget*>(toQString(chain[i - 1]->name)),
                    findChild<QWidget*>(toQString(chain[i]->name)));

    connect(m_readButton, &QPushButton::clicked, this, &TMainForm::Button_ReadClick);
    connect(m_clearButton, &QPushButton::clicked, this, &TMainForm::Button_ClearClick);
}

void TMainForm::FormCreate() {
    for (const std::u16string& entry : app::portListEntries())
        m_portBox->addItem(QString::fromStdU16String(entry));
    m_portBox->setCurrentIndex(0);

    for (const std::u16string& entry : app::speedListEntries())
        m_baudBox->addItem(QString::fromStdU16String(entry));
    m_baudBox->setCurrentIndex(0);

    m_memo->clear();
}

int TMainForm::GetPortNum() {
    return app::portNumberForIndex(m_portBox->currentIndex());
}

int TMainForm::GetPortBaud() {
    return app::speedFromListText(m_baudBox->currentText().toStdU16String());
}

void TMainForm::clearMemo() {
    m_memo->clear();
}

void TMainForm::clearPicture() {
    m_photo->clear();
}

void TMainForm::showMessage(const std::u16string& text) {
    app::showStepMessage(this, QString::fromStdU16String(text));
}

void TMainForm::loadPicture(const std::filesystem::path& file) {
    const QImage image = app::loadPictureFile(QString::fromStdU16String(file.u16string()));
    m_photo->setPixmap(QPixmap::fromImage(image));
}

void TMainForm::setMemoText(const std::u16string& text) {
    m_memo->setPlainText(QString::fromStdU16String(text));
}

void TMainForm::Button_ReadClick() {
    m_readFlow.readClicked();
}

void TMainForm::showReadError(const std::string& text) {
    app::showErrorDisplay(this, QString::fromUtf8(text));
}

bool TMainForm::disableReadButton() {
    // Disabling moves the focus on; it comes back when the read ends.
    const bool hadFocus = m_readButton->hasFocus();
    m_readButton->setEnabled(false);
    return hadFocus;
}

void TMainForm::enableReadButton(bool hadFocus) {
    m_readButton->setEnabled(true);
    if (hadFocus) m_readButton->setFocus();
}

void TMainForm::postReadEnded() {
    QMetaObject::invokeMethod(
        this, [this] { m_readFlow.readEnded(); }, Qt::QueuedConnection);
}

void TMainForm::Button_ClearClick() {
    m_memo->clear();
    m_photo->clear();
}

}  // namespace app
