#include "modalboxcloser.h"

#include <QAbstractButton>
#include <QApplication>

ModalBoxCloser::ModalBoxCloser() {
    m_timer.setInterval(0);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { closeActiveModal(); });
    m_timer.start();
}

void ModalBoxCloser::closeActiveModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    ShownBox shown;
    shown.title = modal->windowTitle();
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) {
        m_boxes.push_back(shown);
        modal->close();
        return;
    }
    shown.isMessageBox = true;
    shown.text = box->text();
    shown.icon = box->icon();
    shown.textFormat = box->textFormat();
    shown.buttonCount = int(box->buttons().size());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    shown.hasOkButton = ok != nullptr;
    m_boxes.push_back(shown);
    if (ok != nullptr)
        ok->click();
    else
        box->done(0);
}
