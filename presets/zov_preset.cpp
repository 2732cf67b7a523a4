/*
 * Ties a component description to its patch and routes the parameters met by a read to one
 * process-wide delegate. A short lock guards the delegate slot, and a second, recursive one is
 * held for as long as a ScopedDelegate lives. The recursive lock is taken first and the slot lock
 * second, an order that new code has to keep to avoid a deadlock.
 */
#include "presets/zov_preset.h"

#include "common/log.h"

namespace zov {

namespace {

// Guards the slot itself: any thread may read or replace it.
std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference is usable only while slotMutex is held.
std::shared_ptr<ZovPresetDelegate>& slot() {
    static std::shared_ptr<ZovPresetDelegate> delegate;
    return delegate;
}

// Held for the whole of an applying read, so that two audio units applying
// presets on two threads never receive each other's values.
std::recursive_mutex& applyingReadMutex() {
    // Recursive, so that a ScopedDelegate nested inside another on the same thread does not block
    // itself.
    static std::recursive_mutex mutex;
    return mutex;
}

}  // namespace

std::shared_ptr<ZovPresetDelegate> ZovPreset::delegate() {
    std::lock_guard lock(slotMutex());
    return slot();
}

void ZovPreset::setDelegate(std::shared_ptr<ZovPresetDelegate> delegate) {
    // Declared before the lock and so destroyed after it: if this was the last reference, the old
    // delegate's destructor runs with the slot unlocked and may use it.
    std::shared_ptr<ZovPresetDelegate> replaced;
    std::lock_guard lock(slotMutex());
    replaced = std::exchange(slot(), std::move(delegate));
}

void ZovPreset::foundParameter(std::int64_t group, const std::string& identifier,
                               std::uint64_t address, float value) {
    // Called outside the lock: the delegate may read the slot itself.
    if (const auto receiver = delegate()) {
        // The local shared pointer keeps the delegate alive during the call, even if another
        // thread replaces the slot meanwhile.
        receiver->onFoundParameter(group, identifier, address, value);
    }
}

ZovPreset::ScopedDelegate::ScopedDelegate(std::shared_ptr<ZovPresetDelegate> delegate)
    : turn_(applyingReadMutex()) {
    std::lock_guard lock(slotMutex());
    previous_ = std::exchange(slot(), std::move(delegate));
}

ZovPreset::ScopedDelegate::~ScopedDelegate() {
    // Released after the slot lock, as in setDelegate, but before turn_, which is a member and
    // outlasts this body.
    std::shared_ptr<ZovPresetDelegate> leaving;
    std::lock_guard lock(slotMutex());
    leaving = std::exchange(slot(), std::move(previous_));
}

void ZovPreset::setDescription(const platform::audiounit::AudioComponentDescription& description,
                               std::int64_t version, std::string name) {
    componentDescription = description;
    patch.type = description.componentType;
    patch.manufacturer = description.componentManufacturer;
    patch.subtype = description.componentSubType;
    patch.version = version;
    patch.name = std::move(name);
}

bool ZovPreset::checkDescription(const platform::audiounit::AudioComponentDescription& description,
                                 std::int64_t /*version*/) const {
    return componentDescription.componentManufacturer == description.componentManufacturer &&
           componentDescription.componentType == description.componentType &&
           componentDescription.componentSubType == description.componentSubType;
}

// Appends without clearing, so a second call on the same preset adds its groups to the first ones.
void ZovPreset::makeFromTree(const platform::audiounit::AUParameterGroup* tree) {
    if (tree == nullptr) {
        safeprint("ZovPreset::makeFrom() : The parameter group has no children.");
        return;
    }
    // Parameters directly under the tree join no group. With group A holding p and a subgroup B
    // holding q, the result is A with p and q, then B with q.
    for (const auto& child : tree->children()) {
        const auto group = child->asGroup();
        if (!group) {
            continue;
        }
        auto presetGroup = std::make_unique<PresetGroup>(group->identifier());
        for (const auto& parameter : group->allParameters()) {
            presetGroup->params.emplace_back(parameter->address(), parameter->identifier(),
                                             parameter->value());
        }
        patch.groups.push_back(std::move(presetGroup));
        makeFromTree(group.get());
    }
}

void ZovPreset::makeFromState(const platform::plist::Dictionary& state) { patch.fromDictionary(state); }

void ZovPreset::makeFromState(const std::optional<platform::plist::Dictionary>& state) {
    if (state) {
        patch.fromDictionary(*state);
    }
}

}  // namespace zov
