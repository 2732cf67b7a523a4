#pragma once

#include "platform/foundation/url.h"
#include "platform/plist/value.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// Settings kept between runs: key-value stores of property-list values.
//
// Each store writes to one domain, a property-list file: the application's
// own domain ("<domain>.plist" in the container's Library/Preferences, the
// domain named after the main bundle's identifier or, without one, the
// executable), or a suite's. A suite named "group.…" lives in that
// application group's container (Library/Preferences), so the executables of
// the group share it. Reads search the store's own domain and then the suites
// added to its search list, in the order added; writes go to the own domain.
//
// All stores of one domain in a process share its contents. The file is
// shared with the other processes that use the domain (the executables of
// a group share the group's): a read sees what the file holds, read again
// whenever another process has changed it, and a change is written at once,
// atomically, under a lock that every process takes for its changes (the
// file "<file>.lock" beside it), over what the file holds at that moment
// (read again whole, whatever the file looks like: on a home that machines
// share over NFS or sshfs, how a file looks may be seconds old), so that
// only the changed key is replaced and every other process's keys stay.
// The lock file is made its owner's alone (0600, whatever the umask; made
// by the superuser in another's folder that no one else may write, it is
// that folder owner's, and so is a settings file the superuser makes
// there), and a
// change waits for another process's lock at most 5 s (after such a wait,
// later changes take the lock only while it is free at once, until it has
// been had again). A change that could not be written (the lock not had in
// time among the reasons, each said in a line) stays in this process and is
// written with its next change. A file whose contents are not settings
// (damaged, too large, too deeply nested) reads as an empty domain and is
// never written over: before the first change is saved it is moved aside
// to "<file>.unreadable", with a printed line. A file that could not be read at all (no descriptor left,
// no permission, not a regular file) is left as it is, with a printed line:
// its domain reads as empty and refuses changes, with a line each, until a
// later use reads it. Safe to use from any thread.
class UserDefaults {
public:
    // The application's store; the same object on every call.
    static std::shared_ptr<UserDefaults> standard();
    // Forgets the standard store and every domain read so far; the next use
    // reads them from disk again, as in a new run of the process.
    static void resetStandardUserDefaults();

    // A store for the suite's domain; nullptr when the name cannot name one
    // (empty, not a single path component, the application's own domain or
    // "NSGlobalDomain").
    static std::shared_ptr<UserDefaults> suite(const std::string& suiteName);

    // Adds the suite's domain to the end of the search list (once; names
    // that cannot name a suite are ignored), or takes it off again.
    void addSuite(const std::string& suiteName);
    void removeSuite(const std::string& suiteName);

    const std::string& domainName() const { return domain_; }

    // The value for `key` in the first domain of the search list that has it.
    std::optional<plist::Value> objectForKey(const std::string& key) const;
    // Typed reads convert as the platform does: a text for a text or a
    // number; an integer from a number (reals truncated toward zero,
    // saturated) or from the leading digits of a text; a float likewise; a
    // Boolean from a number (not zero) or a text starting with Y, T or a
    // non-zero digit; a location from a URL text or a path. A missing or
    // unconvertible value reads as nullopt, 0 or false.
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::optional<URL> urlForKey(const std::string& key) const;

    // Stores the value in the own domain; nullopt removes the key. A change
    // that the domain's file could not hold, so that it could not be read
    // back (text XML cannot carry, nesting deeper than the reader takes, a
    // date beyond the format, a file larger than the reader takes), is
    // refused with a printed line, and the key keeps its value; so is
    // every change while the file is one that this process may not write
    // (made read-only; see mayWriteFile()), which stays as it is.
    void setObject(std::optional<plist::Value> value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key);
    void setFloat(float value, const std::string& key);
    void setBool(bool value, const std::string& key);
    // Kept as the URL's text.
    void setURL(std::optional<URL> value, const std::string& key);
    void removeObject(const std::string& key);

    // Every key the search list reaches, with the value a read would give:
    // the own domain's entries in the order they were set, then those only
    // the suites hold.
    plist::Dictionary dictionaryRepresentation() const;

    // Writes the own domain to disk again; false when that failed.
    bool synchronize();

    explicit UserDefaults(std::string domain);

    // The contents of one domain, shared by the stores that use it.
    struct Domain;

private:
    static std::shared_ptr<Domain> domainNamed(const std::string& name);
    std::vector<std::shared_ptr<Domain>> searchList() const;

    std::string domain_;
    std::shared_ptr<Domain> own_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Domain>> suites_;
};

}  // namespace platform::foundation
