// Starts idcard-serve (and idcard-read, idcard-sim) for the end-to-end
// tests, each in a fresh temporary directory, on a free loopback port.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "childprocess.h"
#include "httpclient.h"
#include "platform/device/cardimage.h"
#include "serviceaddress.h"
#include "tempdir.h"

namespace servetest {

using testsupport::ChildProgram;
using testsupport::Environment;

struct RunningService {
    std::unique_ptr<ChildProgram> process;
    int port = 0;
    std::string ownOrigin() const { return "http://127.0.0.1:" + std::to_string(port); }
    Headers allowed() const { return {{"Origin", ownOrigin()}}; }
};

class ServiceTest : public testing::Test {
protected:
    ServiceTest();

    // idcard-serve --listen 0 plus `arguments`, in the temporary directory;
    // XDG_CONFIG_HOME points into it, so no user's configuration is read.
    // SDTAPI_PORT_1001 is "virtual" unless `environment` sets it.
    RunningService startService(std::vector<std::string> arguments = {},
                                Environment environment = {});

    // idcard-serve with exactly `arguments`, in the temporary directory and
    // with its configuration as startService's, whether or not it starts.
    std::unique_ptr<ChildProgram> runService(std::vector<std::string> arguments,
                                             Environment environment = {});

    // A copy of the built-in card with its name changed to `name` (ASCII),
    // and optionally its photo block replaced by noise; saved in the
    // temporary directory.
    std::string writeCard(const std::string& fileName, const std::string& name,
                          bool garbagePhoto = false);

    const std::filesystem::path& dir() const { return m_dir.path(); }

    // The service's standard error once it holds `text` (the log is written
    // by a thread of its own, a moment after the answer), or as it is after
    // 10 s without it.
    static std::string logHolding(const ChildProgram& program, std::string_view text);

private:
    testsupport::TempDir m_dir;
};

}  // namespace servetest
