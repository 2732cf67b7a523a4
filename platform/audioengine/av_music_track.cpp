/*
 * Keeps a track's settings and carries their changes to its playback. Each setter stores its value
 * first and then calls settingsChanged(), which reads the stored fields, so the order matters.
 * With a sequencer attached, the change is applied while rendering is held; without one, it is
 * applied directly.
 */
#include "platform/audioengine/av_music_track.h"

#include "platform/audioengine/av_audio_sequencer.h"
#include "platform/audioengine/av_audio_unit.h"

#include <algorithm>
#include <utility>

namespace platform::audioengine {

void AVMusicTrack::setDestinationAudioUnit(std::shared_ptr<AVAudioUnit> unit) {
    // The old unit stays alive until it has been sent the end of its notes.
    const auto previous = std::exchange(destination_, std::move(unit));
    settingsChanged(true);
}

void AVMusicTrack::setLoopingEnabled(bool enabled) {
    looping_ = enabled;
    settingsChanged(false);
}

void AVMusicTrack::setLoopRange(AVBeatRange range) {
    loop_range_ = range;
    settingsChanged(false);
}

void AVMusicTrack::setNumberOfLoops(std::int64_t loops) {
    // The floor is -1, so -5 becomes -1 and means forever, while 0 and above are kept.
    number_of_loops_ = std::max(loops, AVMusicTrackLoopCountForever);
    settingsChanged(false);
}

void AVMusicTrack::settingsChanged(bool destinationChanged) {
    if (!playback_) {
        return;
    }
    const auto apply = [&] {
        // What sounds now may never see its end in the new settings.
        playback_->releaseNotes(0, 0.0);
        if (destinationChanged) {
            ScheduledMIDIEvents* events = nullptr;
            if (destination_) {
                destination_->scheduled_midi_.reserve();
                // A plain pointer into the unit; destination_ keeps the unit alive while the
                // playback uses it.
                events = &destination_->scheduled_midi_;
            }
            playback_->setDestination(events);
            return;
        }
        playback_->setLoop(looping_, loop_range_.start, loop_range_.length, number_of_loops_);
        if (sequencer_ != nullptr) {
            // New loop settings change which events come next, so the playback is placed again at
            // the sequencer's position.
            playback_->seek(sequencer_->dueFromBeat());
        }
    };
    if (sequencer_ != nullptr) {
        sequencer_->withRenderingHeld(apply);
    } else {
        apply();
    }
}

}  // namespace platform::audioengine
