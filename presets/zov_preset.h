#pragma once

#include "platform/audiounit/au_parameter_group.h"
#include "platform/audiounit/component_description.h"
#include "platform/foundation/url.h"
#include "platform/plist/dictionary.h"
#include "presets/preset_patch.h"
#include "presets/zov_preset_delegate.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zov {

// The preset object through which the audio unit builds, reads, checks,
// saves and loads its state: a component description paired with the patch
// that holds the values. The audio unit makes one for each such operation.
//
// Every parameter a read keeps is reported to the one delegate of the whole
// process. An applying read holds the delegate slot with a ScopedDelegate;
// at all other times the slot stays empty, so a read made to inspect or
// compare applies nothing.
//
// A preset is used by the thread that made it.
class ZovPreset {
public:
    ZovPreset() = default;
    ZovPreset(const ZovPreset&) = delete;
    ZovPreset& operator=(const ZovPreset&) = delete;

    // The delegate slot of the process. It owns the delegate it holds.
    // Any thread.
    static std::shared_ptr<ZovPresetDelegate> delegate();
    static void setDelegate(std::shared_ptr<ZovPresetDelegate> delegate);

    // Hands the four values to the delegate in the slot, if any. Called by
    // the patch for every parameter it reads.
    static void foundParameter(std::int64_t group, const std::string& identifier,
                               std::uint64_t address, float value);

    // Holds the delegate slot for one applying read: waits until no other
    // thread holds it, puts `delegate` in, and on leaving the scope puts
    // back what was there before (empty, outside any other scope).
    // With a null delegate it holds the slot empty, so that a read made only
    // to inspect or compare cannot reach a unit applying a preset on
    // another thread.
    class ScopedDelegate {
    public:
        explicit ScopedDelegate(std::shared_ptr<ZovPresetDelegate> delegate);
        ~ScopedDelegate();
        ScopedDelegate(const ScopedDelegate&) = delete;
        ScopedDelegate& operator=(const ScopedDelegate&) = delete;

    private:
        std::unique_lock<std::recursive_mutex> turn_;
        std::shared_ptr<ZovPresetDelegate> previous_;
    };

    // Stores `description` and copies its type, subtype and manufacturer,
    // `version` and `name` into the patch.
    void setDescription(const platform::audiounit::AudioComponentDescription& description,
                        std::int64_t version, std::string name);

    // True when type, subtype and manufacturer equal the stored ones; flags,
    // mask and `version` take no part.
    bool checkDescription(const platform::audiounit::AudioComponentDescription& description,
                          std::int64_t version = 1) const;

    // Appends one group for every group below `tree`, depth first, each
    // holding every parameter at or below it with its current value. A null
    // tree is logged and changes nothing.
    void makeFromTree(const platform::audiounit::AUParameterGroup* tree);

    // Reads a preset dictionary into the patch, reporting its parameters;
    // nothing happens without one.
    void makeFromState(const platform::plist::Dictionary& state);
    void makeFromState(const std::optional<platform::plist::Dictionary>& state);

    platform::plist::Dictionary getDictionary() { return patch.toDictionary(); }

    // The ".aupreset" file; failures are logged, and give false (saving:
    // with `error` saying why, when given).
    bool save(const platform::foundation::URL& url, platform::Error* error = nullptr) {
        return patch.saveToFile(url, error);
    }
    // A new file only; EEXIST, unlogged, where the name is taken.
    bool saveNew(const platform::foundation::URL& url, platform::Error* error = nullptr) {
        return patch.saveToNewFile(url, error);
    }
    // Failures are logged, and give false, with `error` saying why, when
    // given (see PresetPatch::loadFromFile).
    bool load(const platform::foundation::URL& url, platform::Error* error = nullptr) {
        return patch.loadFromFile(url, error);
    }

    platform::audiounit::AudioComponentDescription componentDescription;
    PresetPatch patch{*this};
};

}  // namespace zov
