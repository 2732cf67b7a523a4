#include "platform/plist/library_tree.h"

#include "tests/support/hostile_property_lists.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <pthread.h>

namespace {

// Runs `body` on a thread of a small stack, as a worker's or a library's
// may be: what recurses as deep as its input goes runs off it.
void onSmallStack(std::function<void()> body) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

plist_t parsed(const std::string& document) {
    plist_t root = nullptr;
    plist_from_xml(document.data(), static_cast<std::uint32_t>(document.size()), &root);
    return root;
}

// The writer's trees are freed without recursion of our own, and the
// library's own goes no deeper than a few dozen levels at a time, however
// deep the tree is.
TEST(LibraryTreeTest, ATreeOfAnyDepthIsFreed) {
    struct Case {
        const char* name;
        std::string document;
    };
    const Case cases[] = {
        {"arrays", "<plist>" + zov::test::nestedArrays(100000) + "</plist>"},
        {"dictionaries", "<plist>" + zov::test::nestedDictionaries(100000, "<true/>") + "</plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onSmallStack([&] {
            plist_t root = parsed(c.document);
            ASSERT_NE(root, nullptr);
            platform::plist::freeTree(root);
        });
    }
    // Wide and deep at once: containers that hold many items beside chains
    // deeper than the library is let free at once, in arrays and in
    // dictionaries, at the top and further down. All of it is given back,
    // as the leak check of the sanitizer build sees.
    std::string wide = "<plist><array>";
    for (int i = 0; i < 3; ++i) {
        wide += zov::test::nestedArrays(500) + "<true/><dict/><array/>";
        wide += "<dict><key>a</key><integer>1</integer><key>deep</key>" + zov::test::nestedDictionaries(300) +
                "<key>b</key><array>" + zov::test::nestedArrays(64) + zov::test::nestedArrays(63) +
                zov::test::nestedArrays(65) + "</array></dict>";
    }
    for (int i = 0; i < 1000; ++i) {
        wide += "<string>leaf</string>";
    }
    wide += "</array></plist>";
    onSmallStack([&] {
        plist_t root = parsed(wide);
        ASSERT_NE(root, nullptr);
        platform::plist::freeTree(root);
    });
}

}  // namespace
