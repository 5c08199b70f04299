// The service's shared parts made in this process, as the running service
// makes them, on whatever library the test gives: the reader's context, the
// card events, the shared reader jobs and the Service over them, for a
// listener the test starts itself. Made and gone on the test's thread.
#pragma once

#include <boost/asio/io_context.hpp>

#include "reader/readerlibrary.h"
#include "serve/access/callersession.h"
#include "serve/access/hostpolicy.h"
#include "serve/http/service.h"
#include "serve/reader/cardpoller.h"
#include "serve/reader/readercontext.h"
#include "serve/reader/readerjobs.h"
#include "serve/reader/readerworker.h"
#include "serve/reader/sharedreaderjob.h"

namespace servetest {

struct InProcessService {
    InProcessService(boost::asio::io_context& io, int port, const reader::ReaderLibrary& library,
                     serve::ReaderWorker& worker, serve::CallerCheck check = {})
        : context{io, library, worker, 1001, 115200},
          poller(context),
          cardReads(io, worker, serve::ServiceLimits{}.waitingPerJob,
                    [this] { return serve::cardReadJob(context, poller); }),
          statusSearches(io, worker, serve::ServiceLimits{}.waitingPerJob,
                         [this] { return serve::statusJob(context); }),
          diagnostics(
              io, worker, serve::ServiceLimits{}.waitingPerJob,
              [this, port] {
                  return serve::diagnosticsJob(context, serve::ServiceFacts{port, {}, {}, nullptr});
              }),
          service{port,        serve::OriginPolicy({}, port),
                  {},          poller,
                  cardReads,   statusSearches,
                  diagnostics, std::move(check)} {}

    serve::ReaderContext context;
    serve::CardPoller poller;
    serve::SharedReaderJob cardReads;
    serve::SharedReaderJob statusSearches;
    serve::SharedReaderJob diagnostics;
    serve::Service service;
};

}  // namespace servetest
