#include "app/qt/messageboxes_qt.h"

#include <QMessageBox>

#include "app/qt/apptitle_qt.h"

namespace app {
namespace {

void showModalBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, applicationTitle(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void showStepMessage(QWidget* parent, const QString& text) {
    showModalBox(parent, QMessageBox::NoIcon, text);
}

void showErrorDisplay(QWidget* parent, const QString& text) {
    showModalBox(parent, QMessageBox::Critical, text);
}

}  // namespace app
