/*
 * Keeps a playing position in beats by clock arithmetic: no timer or thread runs here. A player
 * stores a start beat and the clock reading at that start, and now() derives the current beat from
 * the two through the sequence's tempo map when asked. Each public function takes the interface
 * lock first, then lets a fault be injected, then checks the handle, and only then looks at its
 * other arguments. The player shares ownership of its sequence, but the sequence can still be
 * disposed under it, so calls that need a live one check it again.
 */
#include "platform/musicsequence/music_player.h"

#include "platform/dispatch/clock.h"
#include "platform/musicsequence/sequence_model.h"

namespace platform::musicsequence {

using faults::Call;

struct OpaqueMusicPlayer {
    MusicSequence sequence;
    bool disposed = false;
    // Changed only by start, stop, setting a sequence and disposal. Nothing clears it at the last
    // event, so a player runs on past the end until it is told to stop.
    bool playing = false;
    MusicTimeStamp position = 0.0;      // while stopped; the start while playing
    std::int64_t startNanos = 0;        // platform clock at the start

    // Beats at the platform clock's now. The tempo map is read each time, so
    // tempo changes made while playing take effect at once.
    MusicTimeStamp now() const {
        // The map is applied to the total since beat 0, not to the elapsed time alone, so tempo
        // changes between start and now count. At a steady 120 beats per minute, a start at beat 2
        // is second 1; after 1.5 seconds the sum is 2.5 seconds, which is beat 5.
        if (!playing) {
            return position;
        }
        const double elapsed =
            static_cast<double>(dispatch::Clock::nowNanos() - startNanos) * 1e-9;
        // The sequence may have been disposed while playing. Without a tempo map the answer falls
        // back to the start beat.
        if (detail::checkSequence(sequence) != noErr) {
            return position;
        }
        return detail::beatsForSeconds(*sequence,
                                       detail::secondsForBeats(*sequence, position) + elapsed);
    }
};

namespace {

// Needs the interface lock held. An injected fault wins over a bad handle, and it returns before
// the player is touched.
OSStatus enterPlayerCall(Call call, const MusicPlayer& player) {
    if (const auto fault = detail::injectedFault(call)) {
        return *fault;
    }
    return player == nullptr || player->disposed ? kAudio_ParamError : noErr;
}

}  // namespace

OSStatus NewMusicPlayer(MusicPlayer* outPlayer) {
    const auto lock = detail::lockInterface();
    if (const auto fault = detail::injectedFault(Call::NewMusicPlayer)) {
        return *fault;
    }
    if (outPlayer == nullptr) {
        return kAudio_ParamError;
    }
    *outPlayer = std::make_shared<OpaqueMusicPlayer>();
    return noErr;
}

OSStatus DisposeMusicPlayer(const MusicPlayer& player) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::DisposeMusicPlayer, player); status != noErr) {
        return status;
    }
    player->playing = false;
    // Lets go of the player's share now, since other handles may keep the player object itself in
    // memory for long.
    player->sequence.reset();
    player->disposed = true;
    return noErr;
}

OSStatus MusicPlayerSetSequence(const MusicPlayer& player, const MusicSequence& sequence) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerSetSequence, player);
        status != noErr) {
        return status;
    }
    // Null is accepted here and takes the sequence away, which is why checkSequence(), which
    // refuses null, is not used.
    if (sequence != nullptr && sequence->disposed) {
        return kAudio_ParamError;
    }
    player->sequence = sequence;
    player->playing = false;
    player->position = 0.0;
    return noErr;
}

OSStatus MusicPlayerGetSequence(const MusicPlayer& player, MusicSequence* outSequence) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerGetSequence, player); status != noErr) {
        return status;
    }
    if (outSequence == nullptr) {
        return kAudio_ParamError;
    }
    // Only a missing sequence is refused; one disposed since it was set is still handed out.
    if (player->sequence == nullptr) {
        return kAudioToolboxErr_NoSequence;
    }
    *outSequence = player->sequence;
    return noErr;
}

OSStatus MusicPlayerPreroll(const MusicPlayer& player) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerPreroll, player); status != noErr) {
        return status;
    }
    // Folds a null and a disposed sequence into one status. No state changes, so start does not
    // depend on this call.
    return detail::checkSequence(player->sequence) == noErr ? noErr : kAudioToolboxErr_NoSequence;
}

OSStatus MusicPlayerStart(const MusicPlayer& player) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerStart, player); status != noErr) {
        return status;
    }
    if (detail::checkSequence(player->sequence) != noErr) {
        return kAudioToolboxErr_NoSequence;
    }
    // Taking a new clock reading while playing would throw away the time already elapsed and jump
    // back to the start beat.
    if (!player->playing) {
        player->playing = true;
        player->startNanos = dispatch::Clock::nowNanos();
    }
    return noErr;
}

OSStatus MusicPlayerStop(const MusicPlayer& player) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerStop, player); status != noErr) {
        return status;
    }
    // Must come before the flag is cleared: once stopped, now() returns the old start beat. On a
    // stopped player this changes nothing.
    player->position = player->now();
    player->playing = false;
    return noErr;
}

OSStatus MusicPlayerIsPlaying(const MusicPlayer& player, std::uint8_t* outIsPlaying) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerIsPlaying, player); status != noErr) {
        return status;
    }
    if (outIsPlaying == nullptr) {
        return kAudio_ParamError;
    }
    *outIsPlaying = player->playing;
    return noErr;
}

OSStatus MusicPlayerGetTime(const MusicPlayer& player, MusicTimeStamp* outTime) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerGetTime, player); status != noErr) {
        return status;
    }
    if (outTime == nullptr) {
        return kAudio_ParamError;
    }
    *outTime = player->now();
    return noErr;
}

OSStatus MusicPlayerSetTime(const MusicPlayer& player, MusicTimeStamp time) {
    const auto lock = detail::lockInterface();
    if (const OSStatus status = enterPlayerCall(Call::MusicPlayerSetTime, player); status != noErr) {
        return status;
    }
    if (!detail::isFiniteTime(time)) {
        return kAudio_ParamError;
    }
    player->position = time;
    // Elapsed time must count from the new beat. Without this, a jump to beat 8 after 3 seconds of
    // play at 120 beats per minute would read as beat 14. While stopped it has no effect, as
    // starting takes its own reading.
    player->startNanos = dispatch::Clock::nowNanos();
    return noErr;
}

}  // namespace platform::musicsequence
