#pragma once

#include "platform/musicsequence/music_sequence.h"

#include <cstdint>
#include <memory>

namespace platform::musicsequence {

// Plays a music sequence against the platform clock: it keeps the playing
// position in beats, following the sequence's tempo map. It sends the events
// nowhere; no sound comes from it.
struct OpaqueMusicPlayer;
using MusicPlayer = std::shared_ptr<OpaqueMusicPlayer>;

OSStatus NewMusicPlayer(MusicPlayer* outPlayer);
// Stops it; later calls on it fail.
OSStatus DisposeMusicPlayer(const MusicPlayer& player);

// Gives it a sequence (or none), stopped at beat 0.
OSStatus MusicPlayerSetSequence(const MusicPlayer& player, const MusicSequence& sequence);
// kAudioToolboxErr_NoSequence when it has none.
OSStatus MusicPlayerGetSequence(const MusicPlayer& player, MusicSequence* outSequence);
// Readies it for a quick start; kAudioToolboxErr_NoSequence without a
// sequence.
OSStatus MusicPlayerPreroll(const MusicPlayer& player);
// Plays from the current position; kAudioToolboxErr_NoSequence without a
// sequence. Starting while playing changes nothing.
OSStatus MusicPlayerStart(const MusicPlayer& player);
// Stops and keeps the position.
OSStatus MusicPlayerStop(const MusicPlayer& player);
OSStatus MusicPlayerIsPlaying(const MusicPlayer& player, std::uint8_t* outIsPlaying);
// The position in beats.
OSStatus MusicPlayerGetTime(const MusicPlayer& player, MusicTimeStamp* outTime);
OSStatus MusicPlayerSetTime(const MusicPlayer& player, MusicTimeStamp time);

}  // namespace platform::musicsequence
