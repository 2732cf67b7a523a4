#pragma once

#include "app/au_engine_player_interface.h"
#include "platform/audioengine/av_audio_engine.h"
#include "platform/audioengine/av_audio_file.h"
#include "platform/audioengine/av_audio_player_node.h"
#include "platform/audioengine/av_audio_unit.h"
#include "platform/audiounit/render_blocks.h"
#include "platform/dispatch/queue.h"
#include "platform/error.h"
#include "platform/foundation/url.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace zov {

// Receives the engine player's notifications: on the main queue for state
// and loops, on the thread that starts playback for file selection.
class AUEnginePlayerDelegate {
public:
    virtual ~AUEnginePlayerDelegate() = default;
    // True after playback has started, false after it has stopped.
    virtual void onPlayerStateChanged(bool playing) = 0;
    // The path of the audio file that has just been opened.
    virtual void onFileSelect(const std::string& file) = 0;
    // The loop count before the pass that has just ended is counted.
    virtual void onLoop(std::int64_t count) = 0;
};

// The container application's playback engine: one audio engine with one
// player node that loops a demo file picked at random from the
// application's bundle ("1.m4a" ... "80.m4a"), with the effect's node
// inserted between the player and the main mixer once it arrives. Every
// step is printed as a line.
//
// Start and stop run on the player's own serial queue, which the caller
// waits for; the end of each pass of the file comes back through that queue,
// so a pass that ends during a stop is ignored. The player node loops the
// file itself, so the next pass never waits for that report. The file, its location and
// the graph are guarded by one mutex, so the effect may be inserted from
// any thread while playback starts or stops on another.
class AUEnginePlayer : public AUEnginePlayerInterface, public std::enable_shared_from_this<AUEnginePlayer> {
public:
    // Attaches the player to the engine; connects nothing. Main thread (its
    // MIDI output lines are delivered there).
    static std::shared_ptr<AUEnginePlayer> create();
    ~AUEnginePlayer() override;
    AUEnginePlayer(const AUEnginePlayer&) = delete;
    AUEnginePlayer& operator=(const AUEnginePlayer&) = delete;

    // Held weakly (the delegate, the screen, holds what holds the player);
    // every notification is skipped while none is set.
    std::shared_ptr<AUEnginePlayerDelegate> delegate() const;
    void setDelegate(std::shared_ptr<AUEnginePlayerDelegate> delegate);

    const std::shared_ptr<platform::audioengine::AVAudioEngine> engine =
        std::make_shared<platform::audioengine::AVAudioEngine>();
    const std::shared_ptr<platform::audioengine::AVAudioPlayerNode> player =
        std::make_shared<platform::audioengine::AVAudioPlayerNode>();
    platform::dispatch::DispatchQueue stateChangeQueue{"com.zovchorus.AUEnginePlayer.stateQueue"};

    // Starts playback when stopped, else stops it; whether it plays afterwards.
    bool toggle() override;
    // Picks and loads a new file, then starts playback unless it plays. An
    // engine that cannot start is said in a line and leaves playback
    // stopped (see setEngineStartFailedHandler()).
    void start();
    void stop();
    // Inserts the unit between player and main mixer, replacing the one
    // there (which is detached), or takes it out when `avAudioUnit` is null.
    // Calls `completion` before it returns.
    void connect(std::shared_ptr<platform::audioengine::AVAudioUnit> avAudioUnit,
                 std::function<void()> completion = [] {}) override;
    void disconnect();
    // The orderly end: stop, then take the effect out.
    void finalize() override;
    // Opens the file and wires it into the graph.
    void load(const platform::foundation::URL& url);

    // Called on the main queue after a start found that the engine cannot
    // start (no sound card, a sound server gone or stuck), with why; the
    // failure has been printed and playback stays stopped. None by default.
    void setEngineStartFailedHandler(std::function<void(const platform::Error&)> handler);

    bool isPlaying() const { return isPlaying_.load(); }
    std::int64_t loopCount() const { return loopCount_.load(); }
    // How many starts found no file to play (none was found or opened, and
    // none was open before) and so played silence; for the host.
    std::int64_t silentStarts() const { return silentStarts_.load(); }
    // How many starts found that the engine cannot start; counted before the
    // start returns, where the handler hears of it later.
    std::int64_t failedStarts() const { return failedStarts_.load(); }
    // Whether a start has made the engine play.
    bool hasPlayed() const { return startedPlays_.load() > 0; }
    // How many times the loop played on through the effect while the effect
    // could not render (the engine could not allocate it at the loop's
    // rate: a rate it refuses, or no memory for it there), so that the loop
    // was silent; counted as a start, or a change of the effect or the
    // file while playing, finds it so. For the host.
    std::int64_t effectRenderFailures() const { return effectRenderFailures_.load(); }
    // Why the effect could not render, the last time it was counted so:
    // "at 768000 Hz (" and the engine's reason ")". Empty while none was
    // counted.
    std::string effectRenderFailure() const;
    // The file picks come from this seed from now on (else from the system's
    // random source).
    void setRandomSeed(std::uint32_t seed);

private:
    AUEnginePlayer();
    void randomizeFile();
    void setSessionActive(bool active);
    // False when the engine cannot start.
    bool startPlayingInternal();
    void scheduleEffectLoop();
    // While playing, with mutex_ held: counts the effect in the engine that
    // cannot render.
    void noteWhetherTheEffectRenders();
    // Stops the player, which drops what is scheduled, its loop included.
    void stopPlayer();
    void stopPlayingInternal();
    void resetAudioLoop();
    // The format the player feeds the active unit in, and the unit the main
    // mixer, with a file open: the file's own rate, so that only the main
    // mixer converts it, to the output's rate, as without the unit; and the
    // file's channels where the unit takes them, else two (mono on both
    // sides, more mixed down, as the main mixer would).
    platform::audiounit::AVAudioFormat unitLinkFormat() const;
    // On the state queue: the passes heard since the last look, counted
    // while playing and handed to the main queue (see LoopPasses).
    void lookAtPasses();
    // On the main queue: each pass counted, in turn.
    void reportLoops();
    void reportLoop();
    // The player's own threads (the state queue, the engine's callback
    // thread) must not end it: its end joins them. What they hold of it is
    // let go on the main queue.
    static void releaseOnMainQueue(std::shared_ptr<AUEnginePlayer> player);
    // On the main queue: the state line, then the delegate.
    void announce(bool playing);
    std::shared_ptr<platform::audioengine::AVAudioMixerNode> mainMixer();
    void connectMixerToOutput();

    struct MIDIOutMessage;
    class MIDIOutMailbox;
    std::shared_ptr<MIDIOutMailbox> midiOut_;
    platform::audiounit::AUMIDIOutputEventBlock midiOutBlock;

    // Guards the delegate, the handler of failed starts and why the effect
    // could not render.
    mutable std::mutex delegate_mutex_;
    std::weak_ptr<AUEnginePlayerDelegate> delegate_;
    std::function<void(const platform::Error&)> engineStartFailed_;
    std::string effectRenderFailure_;

    // Guards the file, its location, the active unit and graph changes.
    std::recursive_mutex mutex_;
    std::shared_ptr<platform::audioengine::AVAudioUnit> activeAVAudioUnit;
    std::shared_ptr<platform::audioengine::AVAudioFile> file;
    std::optional<platform::foundation::URL> fileURL;
    // The player loops the file; until it is stopped, the loop goes on
    // without being scheduled again.
    bool loopScheduled_ = false;

    // The passes of the loop on their way from the engine's callback thread
    // through the state queue to the main queue, as counts: one block on
    // each queue at a time takes all that came before it runs. A loop of a
    // frame reports tens of thousands of passes a second, and blocks of
    // their own piled up without end where the main queue fell behind.
    // Shared with the player's handler, which may outlive the player.
    struct LoopPasses {
        std::atomic<std::int64_t> heard{0};        // by the handler, for the state queue
        std::atomic<bool> lookQueued{false};       // a look on the state queue is on its way
        std::atomic<std::int64_t> counted{0};      // by the state queue, for the main queue
        std::atomic<bool> reportQueued{false};     // a report on the main queue is on its way
    };
    const std::shared_ptr<LoopPasses> loopPasses_ = std::make_shared<LoopPasses>();

    std::atomic<bool> isPlaying_{false};
    std::atomic<std::int64_t> loopCount_{0};
    std::atomic<std::int64_t> silentStarts_{0};
    std::atomic<std::int64_t> failedStarts_{0};
    std::atomic<std::int64_t> startedPlays_{0};
    std::atomic<std::int64_t> effectRenderFailures_{0};

    std::mutex random_mutex_;
    std::mt19937 random_{std::random_device{}()};
};

}  // namespace zov
