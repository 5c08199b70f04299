// Closes the modal boxes a click opens. Armed before the click, it looks for
// QApplication::activeModalWidget() each time an event loop turns (a modal
// box runs its own), records what the box shows and presses its OK button
// (or closes it when it has none), so the click returns.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <vector>

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    int buttonCount = 0;
    bool hasOkButton = false;
    bool isMessageBox = false;
};

class ModalBoxCloser {
public:
    ModalBoxCloser();
    ModalBoxCloser(const ModalBoxCloser&) = delete;
    ModalBoxCloser& operator=(const ModalBoxCloser&) = delete;

    // The boxes closed so far, in the order they appeared.
    const std::vector<ShownBox>& boxes() const { return m_boxes; }

private:
    void closeActiveModal();

    QTimer m_timer;
    std::vector<ShownBox> m_boxes;
};
