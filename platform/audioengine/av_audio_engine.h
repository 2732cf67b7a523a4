#pragma once

#include "platform/audioengine/audio_output.h"
#include "platform/audioengine/av_audio_node.h"
#include "platform/audiounit/av_audio_pcm_buffer.h"
#include "platform/error.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::audioengine {

class AVAudioMixerNode;
class AVAudioOutputNode;
class CompletionThread;
class RenderCycleObserver;
class RenderGraph;

enum class AVAudioEngineManualRenderingMode { offline, realtime };

enum class AVAudioEngineManualRenderingStatus {
    error = -1,
    success = 0,
    insufficientDataFromInputNode = 1,
    cannotDoInCurrentContext = 2,
};

// An audio engine: a graph of attached nodes, connected output bus to input
// bus, rendered from its output node by one of three clocks:
//   - the sound card, through PortAudio, whose callback pulls each cycle;
//   - where there is no sound card, a thread that renders at the pace of
//     real time into a WAV file (see AudioOutputSettings);
//   - manual rendering: renderOffline() renders a cycle when called, as
//     fast as the caller wants, the same samples every time.
//
// The graph may change while the engine runs: the render thread then
// renders silence for as long as the change takes (a cycle or so), and the
// changed graph from the next cycle on. Rendering never allocates, locks,
// prints or waits; completion handlers run on the engine's callback thread.
//
// Host threads; one thread at a time changes the graph.
class AVAudioEngine {
public:
    AVAudioEngine();
    // Stops, lets go of every node, runs what is left for the callback
    // thread and joins it, and closes the output.
    ~AVAudioEngine();
    AVAudioEngine(const AVAudioEngine&) = delete;
    AVAudioEngine& operator=(const AVAudioEngine&) = delete;

    // Takes the node into the engine. Attaching a node twice does nothing; a
    // node attached to another engine must be detached there first.
    void attach(const std::shared_ptr<AVAudioNode>& node);
    // Removes the node and its connections; a node that is not attached here
    // is left alone.
    void detach(const std::shared_ptr<AVAudioNode>& node);
    const std::vector<std::shared_ptr<AVAudioNode>>& attachedNodes() const { return nodes_; }

    // Connects output bus 0 of `source` to input bus 0 of `destination` (to
    // its next free input bus for a mixer). Connections that used either bus
    // go. Without a format, the source's present output format is taken.
    // Both nodes must be attached; a refused connection prints why.
    void connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                 std::optional<platform::audiounit::AVAudioFormat> format);
    void connect(const std::shared_ptr<AVAudioNode>& source, const std::shared_ptr<AVAudioNode>& destination,
                 std::size_t fromBus, std::size_t toBus, std::optional<platform::audiounit::AVAudioFormat> format);
    // Every input of the node, or one.
    void disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node);
    void disconnectNodeInput(const std::shared_ptr<AVAudioNode>& node, std::size_t bus);

    // Made on first use: attached, and connected to the output node in the
    // hardware format.
    std::shared_ptr<AVAudioMixerNode> mainMixerNode();
    std::shared_ptr<AVAudioOutputNode> outputNode();

    // Sets up every connected node for rendering (allocates units).
    void prepare();
    // False, with `error` set, when the output cannot be opened (no sound
    // card where one was asked for, an output file that cannot be written).
    bool startAndReturnError(platform::Error* error = nullptr);
    void pause();
    // Stops rendering and resets every attached node, so that nothing of
    // this play (a unit's tail, what a mixer resampled ahead) is heard at
    // the next start.
    void stop();
    bool isRunning() const;

    // Manual rendering, set while the engine is stopped: the hardware format
    // becomes `pcmFormat` (standard) and renderOffline() renders.
    bool enableManualRenderingMode(AVAudioEngineManualRenderingMode mode, const platform::audiounit::AVAudioFormat& pcmFormat,
                                   platform::audiounit::AUAudioFrameCount maximumFrameCount, platform::Error* error = nullptr);
    void disableManualRenderingMode();
    bool isInManualRenderingMode() const { return manual_.load(); }
    platform::audiounit::AUAudioFrameCount manualRenderingMaximumFrameCount() const { return manual_maximum_frames_; }
    // One cycle of `numberOfFrames` frames into `buffer` (in the manual
    // format, room for the frames), on the caller's thread; the buffer's
    // frame length says what came. error for a stopped engine, another
    // mode, or frames beyond the maximum or the buffer. Allocates nothing.
    AVAudioEngineManualRenderingStatus renderOffline(platform::audiounit::AUAudioFrameCount numberOfFrames,
                                                     platform::audiounit::AVAudioPCMBuffer& buffer,
                                                     platform::Error* error = nullptr);
    // Frames rendered since the engine started.
    std::int64_t manualRenderingSampleTime() const { return sample_time_.load(); }

    // The format of the engine's output: the sound card's (its rate, at most
    // two channels), the output file's (48 kHz stereo), or the manual one.
    platform::audiounit::AVAudioFormat hardwareFormat();

    // Waits until every completion handler handed to the callback thread so
    // far has run; for hosts and tests that render offline. Not from the
    // callback thread.
    void waitForCompletionHandlers();

    // Called on the main queue when the output ends by itself while the
    // engine runs (the sound card failed, went away or took no sound), with
    // what happened: nothing is heard from then on, though the engine counts
    // as running until it is stopped. Any thread; none by default.
    void setOutputEndedHandler(std::function<void(const platform::Error&)> handler);

private:
    friend class AVAudioNode;
    friend class AVAudioPlayerNode;
    friend class AVAudioSequencer;

    struct Connection {
        AVAudioNode* source;
        std::size_t sourceBus;
        AVAudioNode* destination;
        std::size_t destinationBus;
        platform::audiounit::AVAudioFormat format;
    };

    // The format of the connection into (`input`) or out of bus `bus` of the node.
    std::optional<platform::audiounit::AVAudioFormat> connectionFormat(const AVAudioNode* node, std::size_t bus,
                                                                      bool input) const;
    // Takes the graph from the render thread and waits for the cycle in
    // progress; returns what was published.
    RenderGraph* holdRendering();
    // Runs `change` while no render cycle runs through the graph.
    void withRenderingHeld(const std::function<void()>& change);
    CompletionThread& completionThread();
    // Tells `observer` of every cycle from the next on, until it is removed;
    // it must be removed before it goes.
    void addRenderCycleObserver(RenderCycleObserver* observer);
    void removeRenderCycleObserver(RenderCycleObserver* observer);
    bool isAttached(const AVAudioNode* node) const;
    // After a change of the graph: prepares the nodes and hands the render
    // thread the new graph, once the engine has been prepared.
    void graphChanged();
    void build();  // graph_mutex_ held, rendering held
    platform::audiounit::AUAudioFrameCount maximumFrames() const;
    static platform::audiounit::AUAudioUnitStatus renderFromOutput(void* engine, platform::audiounit::AUAudioFrameCount frames,
                                                                   platform::audiounit::AudioBufferList* output) noexcept;
    platform::audiounit::AUAudioUnitStatus renderCycle(platform::audiounit::AUAudioFrameCount frames,
                                                       platform::audiounit::AudioBufferList* output) noexcept;

    mutable std::recursive_mutex graph_mutex_;
    std::vector<std::shared_ptr<AVAudioNode>> nodes_;
    std::vector<Connection> connections_;
    std::shared_ptr<AVAudioOutputNode> output_node_;
    std::shared_ptr<AVAudioMixerNode> main_mixer_;
    std::unique_ptr<RenderGraph> graph_;  // the built graph, published while running
    std::vector<RenderCycleObserver*> cycle_observers_;
    bool prepared_ = false;
    bool running_ = false;
    std::unique_ptr<AudioOutput> output_;
    // Shared with the outputs, which may tell of their end after the engine
    // has gone.
    struct OutputEndedHandler {
        std::mutex mutex;
        std::function<void(const platform::Error&)> handler;
    };
    std::shared_ptr<OutputEndedHandler> output_ended_ = std::make_shared<OutputEndedHandler>();
    std::optional<platform::audiounit::AVAudioFormat> running_format_;  // the output's, while it runs

    std::atomic<bool> manual_{false};
    platform::audiounit::AVAudioFormat manual_format_ = *platform::audiounit::AVAudioFormat::standardFormat(48000.0, 2);
    platform::audiounit::AUAudioFrameCount manual_maximum_frames_ = 0;

    std::mutex completion_mutex_;
    std::atomic<CompletionThread*> completion_{nullptr};
    std::unique_ptr<CompletionThread> completion_owner_;

    // The hand-over to the render thread: the graph it may render, and the
    // one it is rendering (null between cycles).
    std::atomic<RenderGraph*> published_{nullptr};
    std::atomic<RenderGraph*> in_use_{nullptr};
    std::atomic<std::int64_t> sample_time_{0};
};

}  // namespace platform::audioengine
