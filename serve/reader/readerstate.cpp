#include "serve/reader/readerstate.h"

#include "abi/results.h"

namespace serve {

ReaderState stateWithoutLibrary(const reader::ReaderLibrary& library) {
    return {ReaderState::Kind::NoLibrary, std::nullopt, library.problem};
}

ReaderState stateAfterSearch(const reader::CardSearch& search) {
    if (search.failure) return {ReaderState::Kind::Failed, search.failure};
    return {search.present ? ReaderState::Kind::Card : ReaderState::Kind::NoCard, std::nullopt};
}

ReaderState stateAfterRead(const reader::CardReadOutcome& outcome) {
    if (outcome.textRead) return {ReaderState::Kind::Card, std::nullopt};
    if (!outcome.failure) return {};
    const reader::StepFailure& failure = *outcome.failure;
    if (failure.step == reader::ReadStep::FindCard && failure.code == SDT_NO_CARD)
        return {ReaderState::Kind::NoCard, std::nullopt};
    return {ReaderState::Kind::Failed, failure};
}

}  // namespace serve
