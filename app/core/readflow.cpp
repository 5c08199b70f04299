#include "app/core/readflow.h"

#include <exception>

#include "reader/readcommand.h"

namespace app {

void ReadFlow::readClicked() {
    if (m_worker.busy()) return;
    reader::ReadRequest request;
    try {
        request = reader::beginRead(m_view);
    } catch (const std::exception& error) {
        m_window.showReadError(error.what());
        return;
    }
    m_readHadFocus = m_window.disableReadButton();
    m_worker.start(m_library, request, [this] { m_window.postReadEnded(); });
}

void ReadFlow::readEnded() {
    if (!m_worker.busy()) return;
    try {
        reader::finishRead(m_view, m_worker.take());
    } catch (const std::exception& error) {
        m_window.showReadError(error.what());
    }
    m_window.enableReadButton(m_readHadFocus);
}

}  // namespace app
