#pragma once

#include <filesystem>
#include <functional>
#include <linux/capability.h>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace zov::test {

// Other people on the machine, for tests of what one user's files, folders
// and locks may do to another's. A process of another user is this test's
// process forked and turned into that user, which needs no account; only
// the superuser can make one, and give files to other users (tests skip
// elsewhere, and say so):
//
//   if (!zov::test::canActAsOtherUsers()) GTEST_SKIP() << zov::test::kActsAsOtherUsersOnlyAsRoot;

// Whether this process may give files away and run as other users.
bool canActAsOtherUsers();
inline constexpr const char* kActsAsOtherUsersOnlyAsRoot = "only the superuser can run a check as another user";

// The user tests run as, when they run as someone who is not the
// superuser: "nobody", whom the kernel's file protections bind as anyone.
// Its group has the same number.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNobodyGroup = 65534;
// Someone else: a user number that no account of this machine has.
uid_t anotherUser();

// The accounts of this machine, with their primary groups.
struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t group = 0;
};
std::vector<Account> accounts();

// Whether the account `uid` has a group of its own, as distributions give
// each person one: its primary group, which bears its name, names no one
// else and is no other account's primary group.
bool hasGroupOfItsOwn(uid_t uid);
// An account besides the superuser's that has a group of its own; none
// where this machine has none.
std::optional<uid_t> accountWithGroupOfItsOwn();

// The paths, relative to `folder`, of every item below it that `owner`
// owns, found without following a link: what a process left someone's.
std::vector<std::string> ownedBelow(const std::filesystem::path& folder, uid_t owner);

// Makes the calling process `uid` for good, with its group of the same
// number (or `group`) and no other left; for a forked child. False when
// that failed. Only calls a forked copy of a threaded process may make.
//
// The process is then as one the user started: the user may trace it.
// The kernel marks a process whose user changed as one that user may not
// trace (fs.suid_dumpable says how: 0, no one dumps it; 2, as
// systemd-coredump and apport set it, the superuser alone). A sanitised
// build's leak check stops the process at its exit from a task of its
// own, which traces it as the user: it lifts the mark where it is 0, not
// where it is 2, and there it could stop nothing and ended the process
// with "LeakSanitizer has encountered a fatal error" after its test had
// passed.
bool becomeUser(uid_t uid);
bool becomeUser(uid_t uid, gid_t group);

// The words that start a program as `uid`, in its own group alone, put
// before the program's own: for a program another helper starts from its
// arguments (a compositor that will not run as the superuser).
std::vector<std::string> commandAsUser(uid_t uid);

// Runs `body` in a forked copy of this process turned into `uid`: what
// `body` returned is the result. kCouldNotBecomeUser when the user could
// not be taken on, -1 when the copy did not end by itself or `body` threw
// (what it threw is said on standard error). `body` runs in the copy, so
// it keeps to what a forked process may do (no test assertions).
inline constexpr int kCouldNotBecomeUser = 125;
int runAsUser(uid_t uid, const std::function<int()>& body);

// runAsUser() for a check: true when the copy became `uid` and `body`
// answered true.
bool checkAsUser(uid_t uid, const std::function<bool()>& body);
// checkAsUser() for `uid` in the group `group` alone, not its own: a
// member of a group another user is in.
bool checkAsUser(uid_t uid, gid_t group, const std::function<bool()>& body);

// Why other users cannot reach `path` (search the folders on its way, read
// it and, where it is a folder, all that is in it), as a process of a user
// and group that no account has finds; empty where they can.
std::string whyOthersCannotReach(const std::filesystem::path& path);

// As the superuser, where TMPDIR names a folder that other users may not
// enter (a root shell's under pam_tmpdir, /tmp/user/0, 0700), names /tmp
// in it instead, for this process and those it starts: what the tests make
// in the system's temporary folder, processes of other users that they
// start reach. The line that says so; empty where nothing was changed.
std::string openTemporaryFolderToOthers();

// Files of the build that processes of other users run or read (the
// application with its bundle, the components folder), with the build's
// shared libraries, which the build's programs load from where it lies.
// The build may lie where other users cannot reach it (a clone in the
// superuser's home, 0700): then the object copies them, laid out as in
// the build, into a folder of its own under the system's temporary folder,
// which every user may enter once the copy is whole. The copy and its
// folders are this process's user's, which alone may change them; every
// user may read its files, and run those the build's owner may. It is
// removed as the object goes, or as the process ends where it ends
// otherwise (a crash, a kill by the test runner's timeout). A test that
// would run them as another user skips where why() says that neither can
// be reached (the temporary folder closed to others too, or mounted
// noexec):
//
//   const zov::test::ReachableBuild build({applicationBundle});
//   if (!build.why().empty()) GTEST_SKIP() << build.why();
class ReachableBuild {
public:
    // `parts`: files or folders within this build.
    explicit ReachableBuild(const std::vector<std::filesystem::path>& parts);
    // The same for a build at `build`, its shared libraries in `libraries`.
    ReachableBuild(const std::filesystem::path& build, const std::filesystem::path& libraries,
                   const std::vector<std::filesystem::path>& parts);
    ~ReachableBuild();
    ReachableBuild(const ReachableBuild&) = delete;
    ReachableBuild& operator=(const ReachableBuild&) = delete;

    // Where another user finds `path`, one of the parts or a path in one.
    std::filesystem::path operator()(const std::filesystem::path& path) const;
    // What a program of the build is started with ("NAME=value"), for it
    // to load the build's shared libraries from where it is run.
    const std::vector<std::string>& environment() const { return environment_; }
    // Empty where other users can reach the parts, here or in the copy.
    const std::string& why() const { return why_; }

private:
    std::filesystem::path build_;
    std::filesystem::path copy_;  // empty: the parts are used where they lie
    std::vector<std::string> environment_;
    std::string why_;
    pid_t maker_ = -1;
    int remover_ = -1;  // a socket to what removes the copy
};

// What `uid`, in the group `group` alone, may do with the file at `path`,
// as opening it says (without writing a byte): kMayRead and kMayWrite.
inline constexpr unsigned kMayRead = 1;
inline constexpr unsigned kMayWrite = 2;
unsigned rightsOf(uid_t uid, gid_t group, const std::string& path);

// Makes permission bits bind the calling thread, as they bind a person who
// is not the superuser, for as long as the object lives: the capabilities
// that pass them by (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER)
// are set aside, as they are a thread's own, and taken up again after. For
// checks of what a person may do with their own files, which the
// superuser's own files are to it then; bound() is true also where there
// was nothing to set aside.
class BoundByPermissions {
public:
    BoundByPermissions();
    ~BoundByPermissions();
    BoundByPermissions(const BoundByPermissions&) = delete;
    BoundByPermissions& operator=(const BoundByPermissions&) = delete;

    bool bound() const { return bound_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
    bool bound_ = false;
};

}  // namespace zov::test
