// The two kinds of modal message box the program shows, both captioned with
// the application's title and closed with their one OK button: the read
// command's step messages and the general error display.
#pragma once

#include <QString>

class QWidget;

namespace app {

// No icon; `text` is shown as plain text, never as markup.
void showStepMessage(QWidget* parent, const QString& text);

// The error icon and the error's own text, shown as plain text.
void showErrorDisplay(QWidget* parent, const QString& text);

}  // namespace app
