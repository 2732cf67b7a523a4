/*
 * Keeps the process-wide state through which tests make interface calls fail or yield no data, and
 * counts the live iterators. The functions in `faults` take the interface lock themselves; those
 * in `detail` take none and rely on a caller that holds it, as the iterator calls do. A request
 * stays until its count is used up, replaced or cleared.
 */
#include "platform/musicsequence/fault_injection.h"

#include "platform/musicsequence/sequence_model.h"

#include <map>

namespace platform::musicsequence {

namespace {

struct Fault {
    OSStatus status = noErr;
    int remaining = 0;
};

// Guarded by the interface lock.
std::map<faults::Call, Fault>& pendingFaults() {
    static std::map<faults::Call, Fault> instance;
    return instance;
}
int absentDataRemaining = 0;
int liveIterators = 0;

}  // namespace

namespace detail {

std::optional<OSStatus> injectedFault(faults::Call call) {
    auto found = pendingFaults().find(call);
    if (found == pendingFaults().end()) {
        return std::nullopt;
    }
    // Copied out first, because erasing the entry invalidates `found`.
    const OSStatus status = found->second.status;
    // With `times` at 2, the first call leaves 1, the second reaches 0 and drops the entry, and
    // the third finds no fault.
    if (--found->second.remaining <= 0) {
        pendingFaults().erase(found);
    }
    return status;
}

bool takeAbsentData() {
    if (absentDataRemaining <= 0) {
        return false;
    }
    --absentDataRemaining;
    return true;
}

void countIterator(int delta) { liveIterators += delta; }

}  // namespace detail

namespace faults {

void failNextCalls(Call call, OSStatus status, int times) {
    const auto lock = detail::lockInterface();
    if (times > 0) {
        pendingFaults()[call] = {status, times};
    } else {
        // A count of zero or less withdraws a pending fault.
        pendingFaults().erase(call);
    }
}

void yieldAbsentDataForNextEvents(int times) {
    const auto lock = detail::lockInterface();
    absentDataRemaining = times;
}

void clearFaults() {
    const auto lock = detail::lockInterface();
    pendingFaults().clear();
    // `liveIterators` is left alone: it counts real iterators, and later disposals would take a
    // reset count below zero.
    absentDataRemaining = 0;
}

int liveIteratorCount() {
    const auto lock = detail::lockInterface();
    return liveIterators;
}

OSStatus addEventOfAnyType(const MusicTrack& track, MusicTimeStamp timeStamp, MusicEventType type,
                           const void* record, std::size_t size) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = detail::checkTrack(track); status != noErr) {
        return status;
    }
    // A null record is accepted only as an empty one.
    if (!detail::isFiniteTime(timeStamp) || (record == nullptr && size > 0)) {
        return kAudio_ParamError;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    track->insert(timeStamp, detail::rawRecord(type, {bytes, size}, size));
    return noErr;
}

}  // namespace faults

}  // namespace platform::musicsequence
