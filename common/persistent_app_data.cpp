/*
 * Routes typed reads and writes to one of three settings stores, which the constructor opens and
 * the instance holds for its life. The setters and getters pick their store through store() and
 * pass the key on unchanged. frameToDictionary only builds a dictionary and saves nothing, so a
 * caller has to put it in the defaults store with setObject before dictionaryToFrame can find it.
 * dumpout asks for its stores again instead of using the held ones.
 */
#include "common/persistent_app_data.h"

#include "platform/line_sink.h"

#include <cmath>
#include <mutex>

namespace zov {

using platform::foundation::URL;
using platform::foundation::UserDefaults;
using platform::plist::Dictionary;
using platform::plist::Value;

namespace {

// A new store for the group's suite, on every call.
std::shared_ptr<UserDefaults> sharedDefaults() {
    return UserDefaults::suite(PersistentAppData::sharedContainer());
}

// The standard store, with the group's suite added to its search list.
std::shared_ptr<UserDefaults> combinedDefaults() {
    auto standard = UserDefaults::standard();
    standard->addSuite(PersistentAppData::sharedContainer());
    return standard;
}

void dumpStore(const char* heading, const UserDefaults& store) {
    platform::printLine(heading);
    for (const auto& [key, value] : store.dictionaryRepresentation()) {
        platform::printLine(key + " = " + value.description() + " \n");
    }
}

// The value as a 32-bit float when it holds one exactly.
std::optional<float> exactFloat(const Value& value) {
    // Booleans are turned away before the numeric test, so a stored true never passes for a
    // number.
    if (value.asBoolean()) {
        return std::nullopt;
    }
    const auto number = value.numberValue();
    if (!number || std::isnan(*number)) {
        return std::nullopt;
    }
    // Infinity is representable as a float, so it returns here, before the range test below would
    // refuse it.
    if (std::isinf(*number)) {
        return static_cast<float>(*number);
    }
    // The bound is the largest finite float. It has to be tested before the cast, because
    // converting a double beyond float's range is undefined behaviour.
    if (std::fabs(*number) > 3.4028234663852886e38) {
        return std::nullopt;  // beyond float's range: no float holds it
    }
    const auto narrowed = static_cast<float>(*number);
    // Widening back shows whether the cast lost anything: 0.5 survives, while the double 0.1 comes
    // back as a slightly different number and is refused.
    if (static_cast<double>(narrowed) != *number) {
        return std::nullopt;
    }
    return narrowed;
}

}  // namespace

std::optional<PersistentAppData::Storage> PersistentAppData::makeStorage(int rawValue) {
    // The bounds mirror the enumerators 0 to 2 and must grow with them, since the cast below
    // accepts whatever passes.
    if (rawValue < 0 || rawValue > 2) {
        return std::nullopt;
    }
    return static_cast<Storage>(rawValue);
}

const std::string& PersistentAppData::sharedContainer() {
    // A function-local static is ready on first call, even if a store is opened during another
    // file's static initialisation.
    static const std::string identifier = "group.com.zovchorus";
    return identifier;
}

std::shared_ptr<PersistentAppData> PersistentAppData::sharedInstance() {
    static const auto instance = std::make_shared<PersistentAppData>();
    return instance;
}

PersistentAppData::PersistentAppData()
    : defaults_(UserDefaults::standard()), shared_(sharedDefaults()), combined_(combinedDefaults()) {}

UserDefaults& PersistentAppData::store(Storage storage) const {
    switch (storage) {
        case Storage::defaults: return *defaults_;
        case Storage::shared: return *shared_;
        default: return *combined_;
    }
}

void PersistentAppData::setString(const std::string& key, const std::string& value, Storage _for) {
    store(_for).setObject(Value(value), key);
}

std::optional<std::string> PersistentAppData::getString(const std::string& key, Storage from) {
    return store(from).stringForKey(key);
}

void PersistentAppData::setInteger(const std::string& key, std::int64_t value, Storage _for) {
    store(_for).setInteger(value, key);
}

std::int64_t PersistentAppData::getInteger(const std::string& key, Storage from) {
    return store(from).integerForKey(key);
}

void PersistentAppData::setFloat(const std::string& key, float value, Storage _for) {
    store(_for).setFloat(value, key);
}

float PersistentAppData::getFloat(const std::string& key, Storage from) {
    return store(from).floatForKey(key);
}

void PersistentAppData::setBool(const std::string& key, bool value, Storage _for) {
    store(_for).setBool(value, key);
}

bool PersistentAppData::getBool(const std::string& key, Storage from) {
    return store(from).boolForKey(key);
}

void PersistentAppData::setURL(const std::string& key, std::optional<URL> value, Storage _for) {
    store(_for).setURL(std::move(value), key);
}

std::optional<URL> PersistentAppData::getUrl(const std::string& key, Storage from) {
    return store(from).urlForKey(key);
}

void PersistentAppData::setObject(const std::string& key, std::optional<Value> value,
                                  Storage _for) {
    store(_for).setObject(std::move(value), key);
}

std::optional<Value> PersistentAppData::getObject(const std::string& key, Storage from) {
    return store(from).objectForKey(key);
}

void PersistentAppData::dumpout() {
    dumpStore("PersistentAppData::dumpout() : UserDefaults.standard : ", *UserDefaults::standard());
    dumpStore("PersistentAppData::dumpout() : UserDefaults.shared : ", *sharedDefaults());
    dumpStore("PersistentAppData::dumpout() : UserDefaults.combined : ", *combinedDefaults());
}

Dictionary PersistentAppData::frameToDictionary(const Frame& frame) {
    // A negative width puts the true left edge at x + width: x 50 with width -20 gives left 30 and
    // width 20.
    const double minX = std::fmin(frame.x, frame.x + frame.width);
    const double minY = std::fmin(frame.y, frame.y + frame.height);
    Dictionary dictionary;
    const auto put = [&dictionary](const char* key, double value) {
        // Narrowing to float first lets dictionaryToFrame accept the entry later, as it refuses
        // numbers a float cannot hold exactly.
        dictionary.set(key, Value::real(static_cast<float>(value)));
    };
    put("left", minX);
    put("top", minY);
    put("width", std::fabs(frame.width));
    put("height", std::fabs(frame.height));
    return dictionary;
}

std::optional<PersistentAppData::Frame> PersistentAppData::dictionaryToFrame(const std::string& key) {
    const auto stored = sharedInstance()->getObject(key, Storage::defaults);
    // A missing key and a value of another type both end as a null pointer. The pointer refers
    // into `stored`, which must outlive the loop.
    const auto* dictionary = stored ? stored->asDictionary() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    Frame frame{0.0, 0.0, 100.0, 100.0};
    for (const auto& [name, value] : *dictionary) {
        // The check comes before the name is looked at, so a text under an unrelated key makes the
        // whole frame absent, while an unrelated float is ignored.
        const auto number = exactFloat(value);
        if (!number) {
            return std::nullopt;
        }
        if (name == "left") {
            frame.x = *number;
        } else if (name == "top") {
            frame.y = *number;
        } else if (name == "width") {
            frame.width = *number;
        } else if (name == "height") {
            frame.height = *number;
        }
    }
    return frame;
}

}  // namespace zov
