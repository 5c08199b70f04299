// What the service last learnt of the reader, for whoever shows it (the
// notification area's tooltip): told after every card search and read the
// service runs, whoever asked for it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "reader/readsteps.h"

namespace serve {

struct ReaderState {
    enum class Kind {
        Unknown,    // nothing asked of the reader yet
        NoCard,     // the reader answered; no card in the field
        Card,       // a card answered (read, or left in the field)
        Failed,     // a step failed: `failure`
        NoLibrary,  // the reader library or photo decoder cannot be used: `problem`
    };
    Kind kind = Kind::Unknown;
    std::optional<reader::StepFailure> failure;
    std::string problem = {};  // UTF-8
};

// The library in use cannot be used (ReaderLibrary::problem).
ReaderState stateWithoutLibrary(const reader::ReaderLibrary& library);

ReaderState stateAfterSearch(const reader::CardSearch& search);
// A card taken away before the search counts as no card; a photo the
// decoder could not decode still means a card was read.
ReaderState stateAfterRead(const reader::CardReadOutcome& outcome);

// Called on the reader's worker thread, right after a search or read: must
// not block.
using ReaderStateSink = std::function<void(const ReaderState&)>;

}  // namespace serve
