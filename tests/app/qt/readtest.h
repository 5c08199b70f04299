// The fixture of the tests that press Read on MainForm against the linked
// reader library: each test runs in its own working directory (which
// receives zp1.bmp) with the reader library's settings unset, and compares
// the window's displays with what a read should show.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/qt/mainform_qt.h"
#include "modalboxcloser.h"

inline constexpr qint64 kPhotoFileBytes = 38862;

// How long a test waits for a read to end before it fails: far beyond any
// read here, so that a read that never ends fails the test, not the run.
inline constexpr int kReadEndDeadlineMs = 60'000;

// Handles the window's events until a read running on `form` has ended and
// shown its outcome; returns at once when no read runs, and fails the test
// when the read has not ended within kReadEndDeadlineMs.
void waitForReadEnd(app::TMainForm& form);

// The memo turns each CR LF of a report into one line break.
QString asShownInMemo(const std::u16string& report);

class ReadTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename T>
    T* control(const char* name) {
        T* found = m_form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Presses the button, waits for a read it starts to end and returns the
    // boxes it opened, each closed with OK.
    std::vector<ShownBox> press(const char* buttonName);

    QString memoText();
    bool pictureEmpty();
    QImage shownPicture();

    // Fills both displays, so that a test can see a read clear them.
    void fillDisplays();

    // The picture area must show the 96 x 126 top-left part of zp1.bmp and
    // nothing in the 3 rows below it.
    void expectPictureShowsPhotoFile();

    QTemporaryDir m_dir;
    QString m_previousDir;
    app::TMainForm m_form{reader::loadedReaderLibrary()};
    QImage m_emptyPicture;
};
