// The program's one window on Linux, MainForm: the port and speed lists, the
// Read and Clear buttons, the photo and the memo, built from the shared form
// design (app/core/formdesign.h). It is the view the read command runs on; every
// control sits at a fixed place in its parent (no layouts), so resizing the
// window moves nothing.
//
// Read runs the Read button's flow (app::ReadFlow): the library's part of
// the read on a worker thread, its outcome shown on the window's thread once
// it ends; Read is disabled meanwhile and the window keeps answering. Clear
// stays usable: a read has already emptied both displays and fills them
// only once it ends.
#pragma once

#include <QWidget>

#include "app/core/readflow.h"
#include "reader/readerlibrary.h"
#include "reader/readerview.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace app {

class TMainForm : public QWidget, public reader::ReaderView, private ReadFlowWindow {
    Q_OBJECT

public:
    // Read calls the functions of `library`, which must outlive the window
    // (the program passes reader::loadedReaderLibrary()), on a thread of its
    // own. Destroying the window waits for a read still running to end.
    explicit TMainForm(const reader::ReaderLibrary& library, QWidget* parent = nullptr);

    // 1001 while "USB" (index 0) is selected, otherwise the selected index.
    int GetPortNum() override;
    // The selected speed's text as a decimal number. Throws std::runtime_error
    // when the text is not one.
    int GetPortBaud() override;

    void clearMemo() override;
    void clearPicture() override;
    void showMessage(const std::u16string& text) override;
    void loadPicture(const std::filesystem::path& file) override;
    void setMemoText(const std::u16string& text) override;

private:
    void createControls();
    void FormCreate();
    void Button_ReadClick();
    void Button_ClearClick();

    // app::ReadFlowWindow
    void showReadError(const std::string& text) override;
    bool disableReadButton() override;
    void enableReadButton(bool hadFocus) override;
    void postReadEnded() override;

    const reader::ReaderLibrary& m_library;
    QComboBox* m_portBox = nullptr;
    QComboBox* m_baudBox = nullptr;
    QLabel* m_photo = nullptr;
    QPushButton* m_readButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPlainTextEdit* m_memo = nullptr;
    // Last, so that it is destroyed first: a read still running is waited
    // for while the window is whole.
    ReadFlow m_readFlow{*this, *this, m_library};
};

}  // namespace app
