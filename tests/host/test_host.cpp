/*
 * Runs an audio unit cycle by cycle against buffers, a clock and an event list that the host keeps
 * between cycles. The constructor fixes formats and limits, allocates, then fetches the render
 * block; each cycle describes the output buffers, calls that block and moves the clock on. During
 * the call the unit can come back through pull() for input and sendMIDI() for outgoing messages,
 * and both store into memory reserved beforehand. render() adds the steps that may allocate or run
 * queued work.
 */
#include "tests/host/test_host.h"

#include "platform/audiounit/av_audio_format.h"
#include "platform/dispatch/run_loop.h"

#include <algorithm>
#include <stdexcept>

namespace zov::test {

namespace pa = platform::audiounit;

TestHost::TestHost(std::shared_ptr<pa::AUAudioUnit> unit) : TestHost(std::move(unit), Setup{}) {}

TestHost::TestHost(std::shared_ptr<pa::AUAudioUnit> unit, Setup setup) : unit_(std::move(unit)), setup_(setup) {
    if (!unit_) {
        throw std::invalid_argument("TestHost needs an audio unit");
    }
    // Later loops index mBuffers by channel up to this count, and ownOutput_.front() needs at
    // least one channel.
    if (setup_.channels == 0 || setup_.channels > pa::kAudioBufferListCapacity) {
        throw std::invalid_argument("TestHost renders 1 to 8 channels");
    }
    const auto format = pa::AVAudioFormat::standardFormat(setup_.sampleRate, setup_.channels);
    if (!format) {
        throw std::invalid_argument("TestHost needs a sample rate a format can hold");
    }
    // A unit may have no input bus, and then only the output gets the format.
    if (const auto input = (*unit_->inputBusses())[0]) {
        input->setFormat(*format);
    }
    (*unit_->outputBusses())[0]->setFormat(*format);
    unit_->setMaximumFramesToRender(setup_.maximumFrames);

    // sendMIDI() takes this capacity as its limit, so recording never makes the vector grow during
    // a cycle.
    sentMIDI_.reserve(setup_.midiCapacity);
    if (setup_.midiOutput) {
        unit_->setMIDIOutputEventBlock(
            [this](pa::AUEventSampleTime time, std::uint8_t cable, std::int64_t length, const std::uint8_t* bytes) {
                return sendMIDI(time, cable, length, bytes);
            });
    }
    events_.reserve(setup_.eventCapacity, setup_.eventCapacity * 4);
    ownOutput_.assign(setup_.channels, std::vector<float>(setup_.maximumFrames));
    ownInput_.assign(setup_.channels, std::vector<float>(setup_.maximumFrames));
    // Built once and passed by address, so a cycle constructs no function object.
    pullBlock_ = [this](pa::AudioUnitRenderActionFlags*, const pa::AudioTimeStamp* timestamp,
                        pa::AUAudioFrameCount frames, std::int64_t, pa::AudioBufferList* list) {
        return pull(timestamp, frames, list);
    };

    // Formats, frame limit and MIDI block have to be in place by now, since allocation is where a
    // unit prepares for them. If this throws, the destructor does not run and nothing is
    // deallocated.
    unit_->allocateRenderResources();
    renderBlock_ = unit_->internalRenderBlock();
}

TestHost::~TestHost() {
    renderBlock_ = nullptr;
    unit_->deallocateRenderResources();
}

void TestHost::rereadRenderBlock() { renderBlock_ = unit_->internalRenderBlock(); }

void TestHost::setInputLoop(std::vector<std::vector<float>> loop) {
    // pull() divides by the number of loops and by each loop's length, so neither may be zero.
    if (loop.empty() || std::any_of(loop.begin(), loop.end(), [](const auto& l) { return l.empty(); })) {
        throw std::invalid_argument("TestHost needs input loops with samples");
    }
    loop_ = std::move(loop);
}

pa::AUAudioUnitStatus TestHost::render(pa::AUAudioFrameCount frames, Output output, std::int64_t outputBusNumber) {
    // A test may ask for more than maximumFrames to see how the unit answers: 1024 frames after a
    // setup of 512 grow the host's buffers, while the unit's own limit stays 512. The buffers
    // never shrink again.
    if (frames > ownOutput_.front().size()) {
        for (auto& channel : ownOutput_) {
            channel.resize(frames);
        }
        for (auto& channel : ownInput_) {
            channel.resize(frames);
        }
    }
    const pa::AUAudioUnitStatus status = renderCycle(frames, output, outputBusNumber);
    drainMainQueue();
    return status;
}

pa::AUAudioUnitStatus TestHost::renderCycle(pa::AUAudioFrameCount frames, Output output,
                                            std::int64_t outputBusNumber) noexcept {
    // The list is described afresh for each cycle, because an in-place unit writes its own
    // pointers into it.
    outputList_.mNumberBuffers = setup_.channels;
    const auto room = static_cast<pa::AUAudioFrameCount>(ownOutput_.front().size());
    for (std::uint32_t c = 0; c < setup_.channels; ++c) {
        if (output == Output::own) {
            // The byte size never claims more than the buffer holds: 600 frames with room for 512
            // are described as 2048 bytes, though the unit is still asked for 600.
            outputList_.mBuffers[c] = {1, static_cast<std::uint32_t>(std::min(frames, room) * sizeof(float)),
                                       ownOutput_[c].data()};
        } else {
            outputList_.mBuffers[c] = {1, 0, nullptr};
        }
    }
    pa::AudioTimeStamp timestamp;
    timestamp.mSampleTime = sampleTime_;
    timestamp.mFlags = pa::kAudioTimeStampSampleTimeValid;
    pa::AudioUnitRenderActionFlags flags = 0;
    const pa::AURenderEvent* head = events_.head();
    const pa::AUAudioUnitStatus status = renderBlock_(&flags, &timestamp, frames, outputBusNumber, &outputList_, head,
                                                      pull_ ? &pullBlock_ : nullptr);
    lastFrames_ = frames;
    sampleTime_ += frames;
    // Cleared only after the call, since head points into this list while the unit renders.
    events_.clear();
    return status;
}

std::span<const float> TestHost::output(std::uint32_t c) const {
    if (c >= outputList_.mNumberBuffers || outputList_.mBuffers[c].mData == nullptr) {
        return {};
    }
    // The unit may have changed the byte size, so the shorter of frames and bytes wins.
    const std::size_t held = outputList_.mBuffers[c].mDataByteSize / sizeof(float);
    return {static_cast<const float*>(outputList_.mBuffers[c].mData), std::min<std::size_t>(lastFrames_, held)};
}

// The span from output() shows memory that the next cycle overwrites; a copy lets a test compare
// cycles.
std::vector<float> TestHost::outputCopy(std::uint32_t c) const {
    const auto samples = output(c);
    return {samples.begin(), samples.end()};
}

void TestHost::fillOwnOutput(float value) {
    for (auto& channel : ownOutput_) {
        std::fill(channel.begin(), channel.end(), value);
    }
}

void TestHost::drainMainQueue() { platform::dispatch::RunLoop::main().runUntilIdle(); }

pa::AUAudioUnitStatus TestHost::pull(const pa::AudioTimeStamp* timestamp, pa::AUAudioFrameCount frames,
                                     pa::AudioBufferList* list) noexcept {
    ++pulls_;
    if (pullFailure_ != 0) {
        return pullFailure_;
    }
    // A sample time that is no whole 64-bit number plays from frame 0.
    const double time = timestamp != nullptr ? timestamp->mSampleTime : 0.0;
    // NaN fails both comparisons and gives 0. The bounds lie just inside the 64-bit range, so the
    // cast is defined; a fraction is cut off, 512.7 becoming 512.
    const std::int64_t start = time >= -9.2e18 && time <= 9.2e18 ? static_cast<std::int64_t>(time) : 0;
    const std::uint32_t channels = std::min(list->mNumberBuffers, pa::kAudioBufferListCapacity);
    for (std::uint32_t c = 0; c < channels; ++c) {
        pa::AudioBuffer& buffer = list->mBuffers[c];
        if (buffer.mData == nullptr) {
            // The spare input is not grown here, as this may run on a render thread; too many
            // frames fail the pull instead.
            if (c >= ownInput_.size() || ownInput_[c].size() < frames) {
                return pa::kAudio_ParamError;
            }
            buffer.mData = ownInput_[c].data();
            buffer.mDataByteSize = static_cast<std::uint32_t>(frames * sizeof(float));
        }
        auto* samples = static_cast<float*>(buffer.mData);
        const std::uint32_t count = std::min<std::uint32_t>(frames, buffer.mDataByteSize / sizeof(float));
        if (loop_.empty()) {
            for (std::uint32_t i = 0; i < count; ++i) {
                samples[i] = input_(static_cast<int>(c), start + i);
            }
            continue;
        }
        const std::vector<float>& loop = loop_[c % loop_.size()];
        const auto length = static_cast<std::int64_t>(loop.size());
        // The second remainder keeps negative times in range: with a length of 10, frame -3 gives
        // -3, then 7, and plays sample 7.
        std::int64_t from = ((start % length) + length) % length;
        // Copies in runs up to the loop's end. From sample 8 of 10, 15 frames are copied as 2, 10
        // and 3.
        for (std::uint32_t done = 0; done < count;) {
            const auto run = static_cast<std::uint32_t>(std::min<std::int64_t>(count - done, length - from));
            std::copy_n(loop.begin() + from, run, samples + done);
            done += run;
            from = 0;
        }
    }
    return pa::noErr;
}

pa::AUAudioUnitStatus TestHost::sendMIDI(pa::AUEventSampleTime sampleTime, std::uint8_t cable, std::int64_t length,
                                         const std::uint8_t* bytes) noexcept {
    // A full record is counted and the unit still gets the usual status, so it cannot tell that
    // the message was not kept.
    if (sentMIDI_.size() == sentMIDI_.capacity()) {
        ++droppedMIDI_;
        return midiStatus_;
    }
    SentMIDI sent{sampleTime, cable, length, {}};
    // Only the copied bytes are clamped; the record keeps the length as sent. A length of 300
    // copies 8 bytes, and a negative one copies none.
    const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, sent.bytes.size()));
    if (bytes != nullptr) {
        std::copy_n(bytes, kept, sent.bytes.begin());
    }
    sentMIDI_.push_back(sent);
    return midiStatus_;
}

}  // namespace zov::test
