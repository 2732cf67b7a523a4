#pragma once

#include "platform/foundation/url.h"
#include "platform/foundation/user_defaults.h"
#include "platform/plist/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zov {

// One typed front for the settings stores the two executables use: the
// application's own store, the store of the application group they share,
// and the own store searching the group's store as well.
//
// Every operation makes one call on the chosen store and passes its answer
// back; a missing key reads as absent, 0 or false. Safe from any thread (the
// stores lock themselves). Nothing in the product keeps a key here yet.
class PersistentAppData {
public:
    enum class Storage : int {
        defaults = 0,  // the application's store
        shared = 1,    // the application group's store
        combined = 2,  // the application's store, searching the group's after its own
    };
    // nullopt for any other raw value.
    static std::optional<Storage> makeStorage(int rawValue);

    // The identifier of the application group both executables belong to.
    static const std::string& sharedContainer();

    // The process's instance, made on first use (safe from any thread).
    static std::shared_ptr<PersistentAppData> sharedInstance();

    PersistentAppData();
    virtual ~PersistentAppData() = default;
    PersistentAppData(const PersistentAppData&) = delete;
    PersistentAppData& operator=(const PersistentAppData&) = delete;

    virtual void setString(const std::string& key, const std::string& value, Storage _for = Storage::defaults);
    virtual std::optional<std::string> getString(const std::string& key, Storage from = Storage::defaults);
    virtual void setInteger(const std::string& key, std::int64_t value, Storage _for = Storage::defaults);
    virtual std::int64_t getInteger(const std::string& key, Storage from = Storage::defaults);
    virtual void setFloat(const std::string& key, float value, Storage _for = Storage::defaults);
    virtual float getFloat(const std::string& key, Storage from = Storage::defaults);
    virtual void setBool(const std::string& key, bool value, Storage _for = Storage::defaults);
    virtual bool getBool(const std::string& key, Storage from = Storage::defaults);
    // An absent location removes the key.
    virtual void setURL(const std::string& key, std::optional<platform::foundation::URL> value,
                        Storage _for = Storage::defaults);
    virtual std::optional<platform::foundation::URL> getUrl(const std::string& key,
                                                            Storage from = Storage::defaults);
    // An absent value removes the key.
    virtual void setObject(const std::string& key,
                           std::optional<platform::plist::Value> value,
                           Storage _for = Storage::defaults);
    virtual std::optional<platform::plist::Value> getObject(
        const std::string& key, Storage from = Storage::defaults);

    // Prints the three stores, a heading each and "key = value " plus an
    // empty line per entry, straight to the line sink on the calling thread.
    virtual void dumpout();

    // A rectangle in points; width or height may be negative (counted from
    // the other edge).
    struct Frame {
        double x = 0.0;
        double y = 0.0;
        double width = 0.0;
        double height = 0.0;
        bool operator==(const Frame&) const = default;
    };
    // "left", "top", "width", "height" of the standardised rectangle, as
    // 32-bit floats.
    static platform::plist::Dictionary frameToDictionary(const Frame& frame);
    // The frame stored under `key` in the application's store (through
    // sharedInstance()); absent unless it is a dictionary whose values are
    // all 32-bit floats. Missing entries keep x 0, y 0, width 100, height 100.
    static std::optional<Frame> dictionaryToFrame(const std::string& key);

private:
    platform::foundation::UserDefaults& store(Storage storage) const;

    std::shared_ptr<platform::foundation::UserDefaults> defaults_;
    std::shared_ptr<platform::foundation::UserDefaults> shared_;
    std::shared_ptr<platform::foundation::UserDefaults> combined_;
};

}  // namespace zov
