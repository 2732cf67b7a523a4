#include "platform/foundation/personal_group.h"
#include "tests/support/other_user.h"

#include <gtest/gtest.h>

#include <grp.h>

#include <map>

namespace {

using platform::foundation::isPersonalGroup;

// A primary group of another name than its account's, such as Debian's
// "nogroup" (nobody's, _apt's and sync's), or the "users" of systems that
// give no one a group of their own, lists none of the accounts that have it
// as theirs: it was taken for the group of each of them alone, so that a
// writer removed a person's file that any of the others had named and
// marked as a temporary, and the superuser gave its settings to whoever
// owned a folder they all could write. Only a group that bears its account's name and names no one
// else is that account's own.
TEST(PersonalGroup, APrimaryGroupThatOtherAccountsShareIsNoOnesOwn) {
    const auto all = zov::test::accounts();
    std::map<gid_t, int> holders;
    for (const auto& account : all) {
        ++holders[account.group];
    }
    int shared = 0;
    int own = 0;
    for (const auto& account : all) {
        SCOPED_TRACE(account.name);
        const group* primary = ::getgrgid(account.group);
        if (holders[account.group] > 1 && primary != nullptr && account.name != primary->gr_name) {
            EXPECT_FALSE(isPersonalGroup(account.uid, account.group)) << "the group " << primary->gr_name;
            ++shared;
        }
        if (zov::test::hasGroupOfItsOwn(account.uid)) {
            EXPECT_TRUE(isPersonalGroup(account.uid, account.group));
            ++own;
        }
    }
    if (shared == 0 || own == 0) {
        GTEST_SKIP() << "no account here shares its primary group (" << shared << ") or has one of its own (" << own
                     << ")";
    }
}

}  // namespace
