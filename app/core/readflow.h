// The Read button's flow, the same in both windows: a click begins the read
// on the window's thread (reader::beginRead), disables Read and runs the
// library's part on a worker (ReadWorker); the window's thread, told by the
// window's own means, then finishes it (reader::finishRead) and enables
// Read again. An error either end throws (a speed that is not a number, a
// picture that cannot be written or loaded) goes to the window's error
// display; the read it ends leaves both displays as the command left them.
#pragma once

#include <string>

#include "app/core/readworker.h"
#include "reader/readerlibrary.h"
#include "reader/readerview.h"

namespace app {

// What the flow asks of a window besides its reader::ReaderView. Every call
// but postReadEnded comes on the window's thread.
class ReadFlowWindow {
public:
    virtual ~ReadFlowWindow() = default;
    // The application's error display, with `text` (UTF-8).
    virtual void showReadError(const std::string& text) = 0;
    // Disables Read; returns whether it had the focus.
    virtual bool disableReadButton() = 0;
    // Enables Read, giving it the focus back when `hadFocus` and the
    // window's rules allow.
    virtual void enableReadButton(bool hadFocus) = 0;
    // Called on the worker when the library's part has ended: hands the news
    // to the window's thread (a queued call, a posted message), which then
    // calls ReadFlow::readEnded. Never calls the view.
    virtual void postReadEnded() = 0;
};

class ReadFlow {
public:
    // `view`, `window` and `library` must outlive the flow.
    ReadFlow(reader::ReaderView& view, ReadFlowWindow& window, const reader::ReaderLibrary& library)
        : m_view(view), m_window(window), m_library(library) {}

    // The Read button's click; ignored while a read runs.
    void readClicked();
    // The read's end, on the window's thread after postReadEnded; ignored
    // when no read runs (a message that came late).
    void readEnded();
    // True from a click that started a read until its readEnded.
    bool busy() const { return m_worker.busy(); }

private:
    reader::ReaderView& m_view;
    ReadFlowWindow& m_window;
    const reader::ReaderLibrary& m_library;
    bool m_readHadFocus = false;
    // Last, so that it is destroyed first: a read still running is waited
    // for while everything else is whole.
    ReadWorker m_worker;
};

}  // namespace app
