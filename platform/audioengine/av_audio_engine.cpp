/*
 * Keeps the nodes and connections, builds a RenderGraph from them, and renders it in cycles pulled
 * by an output's thread or by renderOffline(). Methods that change the graph serialise on
 * graph_mutex_, which is recursive because they call one another while holding it. The render path
 * takes no lock here: it reaches the graph through published_ and marks it in in_use_ while it
 * renders. A start builds the graph, publishes it and then starts the output; a later change
 * withdraws the graph, waits for the cycle in progress, rebuilds and publishes again.
 */
#include "platform/audioengine/av_audio_engine.h"

#include "platform/audioengine/av_audio_mixer_node.h"
#include "platform/audioengine/av_audio_output_node.h"
#include "platform/audioengine/completion_thread.h"
#include "platform/audioengine/render_cycle_observer.h"
#include "platform/audioengine/render_graph.h"
#include "platform/audioengine/system_audio_units.h"
#include "platform/dispatch/queue.h"
#include "platform/line_sink.h"

#include <algorithm>
#include <cassert>
#include <thread>

namespace platform::audioengine {

using namespace platform::audiounit;

AVAudioEngine::AVAudioEngine() { registerSystemAudioUnits(); }

AVAudioEngine::~AVAudioEngine() {
    // Comes first because the output's cycles hold a raw pointer to this engine and read what is
    // torn down below.
    stop();
    {
        std::lock_guard lock(graph_mutex_);
        published_.store(nullptr);
        for (const auto& node : nodes_) {
            node->releaseRenderResources();
            // Nodes are shared and may outlive the engine, so the raw back pointer is cleared; a
            // node left this way can also be attached to another engine.
            node->engine_ = nullptr;
        }
        nodes_.clear();
        connections_.clear();
    }
    // Done with graph_mutex_ released: a handler that needs the mutex could not finish while this
    // thread held it and waited in the join.
    completion_owner_.reset();  // runs what the nodes handed over, then joins
}

bool AVAudioEngine::isAttached(const AVAudioNode* node) const {
    return node != nullptr && node->engine_ == this;
}

void AVAudioEngine::attach(const std::shared_ptr<AVAudioNode>& node) {
    std::lock_guard lock(graph_mutex_);
    if (!node || node->engine_ == this) {
        return;
    }
    assert(node->engine_ == nullptr && "a node belongs to one engine at a time");
    if (node->engine_ != nullptr) {
        return;
    }
    node->engine_ = this;
    // No rebuild is needed yet: a node without connections is not prepared for rendering, and the
    // connect() that brings it into use rebuilds.
    nodes_.push_back(node);
}

void AVAudioEngine::detach(const std::shared_ptr<AVAudioNode>& node) {
    std::lock_guard lock(graph_mutex_);
    if (!node || node->engine_ != this) {
        return;
    }
    withRenderingHeld([&] {
        // The connections go before the rebuild, so the new graph has no input that names this
        // node by the time its resources are released. The node itself leaves nodes_ last.
        std::erase_if(connections_, [&](const Connection& c) { return c.source == node.get() || c.destination == node.get(); });
        if (prepared_) {
            build();
        }
        node->releaseRenderResources();
        node->engine_ = nullptr;
        std::erase(nodes_, node);
        // Forgetting the mixer lets the next mainMixerNode() make and connect a new one.
        if (node == main_mixer_) {
            main_mixer_.reset();
        }
    });
}

void AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                            std::optional<AVAudioFormat> format) {
    std::lock_guard lock(graph_mutex_);
    if (const auto mixer = std::dynamic_pointer_cast<AVAudioMixerNode>(destination)) {
        // The source's earlier connection goes first, so its bus is free again.
        std::erase_if(connections_, [&](const Connection& c) { return c.source == source.get() && c.sourceBus == 0; });
        connect(source, destination, 0, mixer->nextAvailableInputBus(), format);
        return;
    }
    connect(source, destination, 0, 0, format);
}

void AVAudioEngine::connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                            std::size_t fromBus, std::size_t toBus, std::optional<AVAudioFormat> format) {
    std::lock_guard lock(graph_mutex_);
    if (!isAttached(source.get()) || !isAttached(destination.get()) || source == destination) {
        printLine("AVAudioEngine: ERROR: Only two different nodes attached to the engine can be connected.");
        return;
    }
    if (fromBus >= source->numberOfOutputs() || toBus >= destination->numberOfInputs()) {
        printLine("AVAudioEngine: ERROR: The connection asks for a bus the node does not have.");
        return;
    }
    if (!format) {
        format = source->outputFormatForBus(fromBus);
    }
    if (!format || !format->isStandard()) {
        printLine("AVAudioEngine: ERROR: The connection needs a format of 32-bit float, one buffer per channel.");
        return;
    }
    // Keeps the rule that an output bus feeds one input and an input bus has one source. With A:0
    // to M:0 and B:0 to M:1 in place, connecting A:0 to M:1 removes both and leaves only the new
    // connection.
    std::erase_if(connections_, [&](const Connection& c) {
        return (c.source == source.get() && c.sourceBus == fromBus) ||
               (c.destination == destination.get() && c.destinationBus == toBus);
    });
    connections_.push_back({source.get(), fromBus, destination.get(), toBus, *format});
    graphChanged();
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node) {
    std::lock_guard lock(graph_mutex_);
    // A null or foreign node matches no connection, so nothing is removed for it.
    std::erase_if(connections_, [&](const Connection& c) { return c.destination == node.get(); });
    graphChanged();
}

void AVAudioEngine::disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node, std::size_t bus) {
    std::lock_guard lock(graph_mutex_);
    std::erase_if(connections_, [&](const Connection& c) { return c.destination == node.get() && c.destinationBus == bus; });
    graphChanged();
}

std::shared_ptr<AVAudioOutputNode> AVAudioEngine::outputNode() {
    std::lock_guard lock(graph_mutex_);
    if (!output_node_) {
        output_node_ = std::make_shared<AVAudioOutputNode>();
        // Attaching takes graph_mutex_ again on this thread, which the recursive mutex allows.
        attach(output_node_);
    }
    return output_node_;
}

std::shared_ptr<AVAudioMixerNode> AVAudioEngine::mainMixerNode() {
    std::lock_guard lock(graph_mutex_);
    if (!main_mixer_) {
        main_mixer_ = std::make_shared<AVAudioMixerNode>();
        attach(main_mixer_);
        // On a stopped engine outside manual mode, hardwareFormat() may look for a sound device,
        // so the first call can cost more than later ones.
        connect(main_mixer_, outputNode(), 0, 0, hardwareFormat());
    }
    return main_mixer_;
}

std::optional<AVAudioFormat> AVAudioEngine::connectionFormat(const AVAudioNode* node, std::size_t bus, bool input) const {
    std::lock_guard lock(graph_mutex_);
    // At most one connection can match, because connect() removes whatever used either bus before.
    // A bus with no connection gives nullopt.
    for (const auto& c : connections_) {
        if ((input ? c.destination : c.source) == node && (input ? c.destinationBus : c.sourceBus) == bus) {
            return c.format;
        }
    }
    return std::nullopt;
}

AVAudioFormat AVAudioEngine::hardwareFormat() {
    std::lock_guard lock(graph_mutex_);
    if (manual_) {
        return manual_format_;
    }
    // While an output is open its own format holds, even if the process's settings have changed
    // since the start.
    if (running_format_) {
        return *running_format_;
    }
    const auto destination = AudioOutputSettings::current().destination;
    // Only a sound card is worth the search for one.
    const auto device = destination == AudioOutputDestination::file ? std::nullopt : defaultSoundDevice();
    // Foretells what a start would choose now. A card with 8 channels at 44100 Hz gives 44100 Hz
    // stereo, one with a single channel gives mono, and without a usable card the file's format is
    // taken.
    if (chooseAudioOutput(destination, device) == AudioOutputChoice::soundCard) {
        return *AVAudioFormat::standardFormat(device->defaultSampleRate,
                                              static_cast<std::uint32_t>(std::min(device->maximumOutputChannels, 2)));
    }
    return *AVAudioFormat::standardFormat(kFileOutputSampleRate, 2);
}

AUAudioFrameCount AVAudioEngine::maximumFrames() const {
    return manual_ ? manual_maximum_frames_ : kOutputFramesPerCycle;
}

CompletionThread& AVAudioEngine::completionThread() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object. build() makes the thread before a graph is published, so callers
    // on the render thread take this path without a lock.
    if (CompletionThread* thread = completion_.load(std::memory_order_acquire)) {
        return *thread;
    }
    std::lock_guard lock(completion_mutex_);
    if (!completion_owner_) {
        completion_owner_ = std::make_unique<CompletionThread>();
        completion_.store(completion_owner_.get(), std::memory_order_release);
    }
    return *completion_owner_;
}

void AVAudioEngine::addRenderCycleObserver(RenderCycleObserver* observer) {
    withRenderingHeld([&] {
        cycle_observers_.push_back(observer);
        if (graph_) {
            // The built graph has its own copy of the list, changed only while rendering is held
            // because the render thread walks it without a lock. cycle_observers_ carries the list
            // into later builds.
            graph_->cycleObservers = cycle_observers_;
        }
    });
}

// When this returns, the cycle in progress has ended and no later one knows the observer, so the
// caller may destroy it.
void AVAudioEngine::removeRenderCycleObserver(RenderCycleObserver* observer) {
    withRenderingHeld([&] {
        std::erase(cycle_observers_, observer);
        if (graph_) {
            graph_->cycleObservers = cycle_observers_;
        }
    });
}

void AVAudioEngine::waitForCompletionHandlers() {
    // The check keeps a wait from creating the callback thread when nothing has used it yet.
    if (completion_.load() != nullptr) {
        completionThread().waitUntilIdle();
    }
}

void AVAudioEngine::setOutputEndedHandler(std::function<void(const platform::Error&)> handler) {
    std::lock_guard lock(output_ended_->mutex);
    // Also takes effect for an output that is already running, since the handler is looked up when
    // the end is reported.
    output_ended_->handler = std::move(handler);
}

RenderGraph* AVAudioEngine::holdRendering() {
    // This side withdraws the graph and then reads in_use_; renderCycle() writes in_use_ and then
    // rereads published_. In the sequentially consistent order used here at least one side sees
    // the other, so no cycle slips into a graph that is being changed. Calling this from within a
    // cycle would wait for itself.
    RenderGraph* held = published_.exchange(nullptr);
    // The render thread renders silence from its next cycle on; let the one
    // in progress finish.
    while (held != nullptr && in_use_.load() == held) {
        std::this_thread::yield();
    }
    return held;
}

void AVAudioEngine::withRenderingHeld(const std::function<void()>& change) {
    std::lock_guard lock(graph_mutex_);
    RenderGraph* held = holdRendering();
    change();
    // Publishes again only what was published before, so a stopped engine stays silent and a
    // nested call leaves publishing to the outer one. graph_ is read after the change because
    // build() replaces it.
    if (held != nullptr) {
        published_.store(graph_ ? graph_.get() : nullptr);
    }
}

void AVAudioEngine::graphChanged() {
    // Before the first prepare() or start, changes only edit the lists, and that first build takes
    // them in together.
    if (prepared_) {
        withRenderingHeld([this] { build(); });
    }
}

void AVAudioEngine::build() {
    completionThread();  // before any cycle can reach a player
    // May append to nodes_, so it must come before the slots are counted and walked.
    outputNode();
    const AUAudioFrameCount maximum = maximumFrames();
    auto graph = std::make_unique<RenderGraph>();
    graph->inputs.resize(nodes_.size());
    graph->cycleObservers = cycle_observers_;
    graph->sampleRate = hardwareFormat().sampleRate();
    for (std::size_t slot = 0; slot < nodes_.size(); ++slot) {
        AVAudioNode* node = nodes_[slot].get();
        // The slot ties a node to its row in graph->inputs. With nodes_ holding output, mixer and
        // player in that order, the mixer gets slot 1, and inputs[1][b] names what feeds its bus
        // b. Slots can shift after a detach, so each build assigns them anew.
        node->render_slot_ = slot;
        AVAudioNode::RenderSetup setup;
        setup.maximumFrames = maximum;
        setup.inputFormats.resize(node->numberOfInputs());
        setup.outputFormats.resize(node->numberOfOutputs());
        graph->inputs[slot].resize(node->numberOfInputs());
        // The output node counts as connected even with nothing feeding it, so it is prepared in
        // every build; other nodes need at least one connection.
        bool connected = node == output_node_.get();
        for (const auto& c : connections_) {
            // The bus is checked against the count the node reports now, since the vectors were
            // sized from that and not from the count at the time of connecting.
            if (c.destination == node && c.destinationBus < setup.inputFormats.size()) {
                setup.inputFormats[c.destinationBus] = c.format;
                graph->inputs[slot][c.destinationBus] = {c.source, c.sourceBus};
                connected = true;
            }
            if (c.source == node && c.sourceBus < setup.outputFormats.size()) {
                setup.outputFormats[c.sourceBus] = c.format;
                connected = true;
            }
        }
        if (node == output_node_.get()) {
            // No connection leaves the output node, so its output format comes from the hardware.
            setup.outputFormats[0] = hardwareFormat();
        }
        if (connected && !node->prepareToRender(setup)) {
            // The node renders silence; the graph goes on without it.
            for (auto& inputs : graph->inputs) {
                for (auto& input : inputs) {
                    if (input.source == node) {
                        input.source = nullptr;
                    }
                }
            }
            if (node == output_node_.get()) {
                printLine("AVAudioEngine: ERROR: What reaches the output must come at the output's rate of " +
                          std::to_string(static_cast<long long>(hardwareFormat().sampleRate())) + " Hz.");
            }
        }
    }
    // Destroys the previous graph, which is why callers hold rendering before they build.
    graph_ = std::move(graph);
    prepared_ = true;
}

void AVAudioEngine::prepare() {
    std::lock_guard lock(graph_mutex_);
    withRenderingHeld([this] { build(); });
}

bool AVAudioEngine::startAndReturnError(platform::Error* error) {
    std::lock_guard lock(graph_mutex_);
    // A second start succeeds without touching the running output or the sample time.
    if (running_) {
        return true;
    }
    if (!manual_) {
        // Its output renders on a thread of its own, and the players'
        // handlers come on the callback thread: without it nothing would
        // call them.
        if (!completionThread().start()) {
            if (error != nullptr) {
                *error = {"NSOSStatusErrorDomain", -10875, "The engine's callback thread cannot be started"};
            }
            return false;
        }
        const auto settings = AudioOutputSettings::current();
        const auto device = settings.destination == AudioOutputDestination::file ? std::nullopt : defaultSoundDevice();
        switch (chooseAudioOutput(settings.destination, device)) {
            // The device can be dereferenced: soundCard is chosen only when one is present.
            case AudioOutputChoice::soundCard: output_ = makeSoundCardOutput(*device); break;
            case AudioOutputChoice::file: output_ = makeFileOutput(settings.filePath); break;
            case AudioOutputChoice::none:
                if (error != nullptr) {
                    *error = {"NSOSStatusErrorDomain", -10851, "There is no sound card to play on"};
                }
                return false;
        }
        // Captures no pointer to the engine, because the block may reach the main queue after the
        // engine has gone; lock() then gives nothing and no handler is called.
        output_->setEndedHandler([told = std::weak_ptr<OutputEndedHandler>(output_ended_)](const platform::Error& why) {
            platform::dispatch::DispatchQueue::main().async([told, why] {
                if (const auto ended = told.lock()) {
                    std::function<void(const platform::Error&)> handler;
                    {
                        std::lock_guard lock(ended->mutex);
                        // Copied out so that it runs with the mutex released. A handler that calls
                        // setOutputEndedHandler() would otherwise lock this non-recursive mutex
                        // twice.
                        handler = ended->handler;
                    }
                    if (handler) {
                        handler(why);
                    }
                }
            });
        });
        // Set before the build, so that hardwareFormat() answers with the format of the output
        // just made and not with a forecast.
        running_format_ = output_->format();
    }
    withRenderingHeld([this] { build(); });
    sample_time_.store(0);
    running_ = true;
    // Precedes the output's start because its thread may ask for a cycle before start() returns.
    // In manual mode there is no output, and publishing alone lets renderOffline() work.
    published_.store(graph_.get());
    if (output_) {
        platform::Error failure;
        if (!output_->start(&AVAudioEngine::renderFromOutput, this, failure)) {
            // Returns the engine to the stopped state. graph_ and prepared_ stay, so later changes
            // still rebuild, and hardwareFormat() chooses from the settings again.
            published_.store(nullptr);
            running_ = false;
            output_.reset();
            running_format_.reset();
            if (error != nullptr) {
                *error = failure;
            }
            return false;
        }
    }
    return true;
}

// A full stop: the nodes are reset, and the next start counts its sample time from 0.
void AVAudioEngine::pause() { stop(); }

void AVAudioEngine::stop() {
    std::lock_guard lock(graph_mutex_);
    if (!running_) {
        return;
    }
    if (output_) {
        // Waits for the cycle in progress with graph_mutex_ held, which works because
        // renderCycle() does not take that mutex.
        output_->stop();
        output_.reset();
    }
    // Without an output, in manual mode, this is the step that withdraws the graph and waits for a
    // renderOffline() on another thread.
    holdRendering();
    running_ = false;
    running_format_.reset();
    // The next start is heard from what reset nodes give (a unit's tail
    // silent), whatever the output: into a file, which renders nothing
    // between a stop and the next start, the next play began with the
    // tail of the last.
    for (const auto& node : nodes_) {
        node->reset();
    }
}

bool AVAudioEngine::isRunning() const {
    std::lock_guard lock(graph_mutex_);
    return running_;
}

bool AVAudioEngine::enableManualRenderingMode(AVAudioEngineManualRenderingMode, const AVAudioFormat& pcmFormat,
                                              AUAudioFrameCount maximumFrameCount, platform::Error* error) {
    std::lock_guard lock(graph_mutex_);
    if (running_ || !pcmFormat.isStandard() || maximumFrameCount == 0) {
        if (error != nullptr) {
            *error = {"NSOSStatusErrorDomain", running_ ? -10867 : -10868,
                      running_ ? "The engine must be stopped first" : "The format or frame count cannot be rendered"};
        }
        return false;
    }
    manual_format_ = pcmFormat;
    manual_maximum_frames_ = maximumFrameCount;
    // Set after the format and the maximum, because renderOffline() checks this flag before it
    // reads those two without a lock.
    manual_ = true;
    // The main mixer feeds the output in the hardware format, which has changed.
    for (auto& c : connections_) {
        if (c.destination == output_node_.get()) {
            c.format = pcmFormat;
        }
    }
    graphChanged();
    return true;
}

void AVAudioEngine::disableManualRenderingMode() {
    std::lock_guard lock(graph_mutex_);
    if (running_ || !manual_) {
        return;
    }
    // Must be cleared before hardwareFormat() is asked, which would otherwise return the manual
    // format again.
    manual_ = false;
    const auto format = hardwareFormat();
    for (auto& c : connections_) {
        if (c.destination == output_node_.get()) {
            c.format = format;
        }
    }
    graphChanged();
}

AVAudioEngineManualRenderingStatus AVAudioEngine::renderOffline(AUAudioFrameCount numberOfFrames, AVAudioPCMBuffer& buffer,
                                                                platform::Error* error) {
    // Nothing published means the engine is stopped or its graph is being changed just now. With a
    // maximum of 512, a request for 600 frames fails even if the buffer holds 1024, and the buffer
    // is left as it was.
    if (!manual_.load() || published_.load() == nullptr || numberOfFrames > manual_maximum_frames_ ||
        numberOfFrames > buffer.frameCapacity() || buffer.format() != manual_format_) {
        if (error != nullptr) {
            *error = {"NSOSStatusErrorDomain", -50, "The engine cannot render this now"};
        }
        return AVAudioEngineManualRenderingStatus::error;
    }
    buffer.setFrameLength(numberOfFrames);
    AudioBufferList* list = buffer.mutableAudioBufferList();
    *list = *buffer.audioBufferList();
    renderCycle(numberOfFrames, list);
    return AVAudioEngineManualRenderingStatus::success;
}

AUAudioUnitStatus AVAudioEngine::renderFromOutput(void* engine, AUAudioFrameCount frames, AudioBufferList* output) noexcept {
    // The context is the `this` that startAndReturnError() gave to the output.
    return static_cast<AVAudioEngine*>(engine)->renderCycle(frames, output);
}

AUAudioUnitStatus AVAudioEngine::renderCycle(AUAudioFrameCount frames, AudioBufferList* output) noexcept {
    RenderGraph* graph = published_.load();
    for (;;) {
        // Announces the graph, then checks that it is still the published one. If a change
        // withdrew graph A between the load and this store, the reread gives null, the loop
        // announces null instead, and the cycle renders silence without touching A.
        in_use_.store(graph);
        RenderGraph* again = published_.load();
        if (again == graph) {
            break;
        }
        graph = again;
    }
    AUAudioUnitStatus status = 0;
    // More frames than the nodes were prepared for also give silence: outside manual mode that is
    // a cycle of more than 512.
    if (graph == nullptr || output_node_ == nullptr || frames > maximumFrames()) {
        zeroBuffers(*output, frames);
    } else {
        AudioTimeStamp timestamp;
        timestamp.mSampleTime = static_cast<double>(sample_time_.load(std::memory_order_relaxed));
        timestamp.mFlags = kAudioTimeStampSampleTimeValid;
        // Observers run on the render thread before the output node renders, and hear the position
        // of the cycle's first frame: the third cycle of 512 frames starts at 1024.
        for (RenderCycleObserver* observer : graph->cycleObservers) {
            observer->willRenderCycle(static_cast<std::int64_t>(timestamp.mSampleTime), frames, graph->sampleRate);
        }
        AudioUnitRenderActionFlags flags = 0;
        status = output_node_->render(RenderCall{graph, &flags, &timestamp, frames, 0, output});
    }
    // From here on a waiting change may destroy the graph, so nothing below may use it.
    in_use_.store(nullptr);
    // Silent cycles count too, so the sample time keeps pace with the frames the output has asked
    // for.
    sample_time_.fetch_add(frames, std::memory_order_relaxed);
    return status;
}

}  // namespace platform::audioengine
