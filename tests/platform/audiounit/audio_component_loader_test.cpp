#include "platform/audiounit/audio_component_loader.h"

#include "platform/audiounit/au_audio_unit.h"
#include "platform/audiounit/os_status_error.h"
#include "platform/line_sink.h"
#include "tests/platform/audiounit/module_cuts.h"
#include "tests/platform/audiounit/this_machine_name.h"
#include "tests/support/child_process.h"
#include "tests/support/expect_os_status.h"
#include "tests/support/hostile_property_lists.h"
#include "tests/support/process_usage.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <link.h>

namespace {

namespace fs = std::filesystem;
using namespace platform::audiounit;
using zov::test::TempDir;
using zov::test::writeFile;

constexpr AudioComponentDescription kTestEffect{fourCharCode("aumf"), fourCharCode("tst1"), fourCharCode("Zovt"), 2, 0};

struct Component {
    std::string type = "aumf";
    std::string subtype = "tst1";
    std::string manufacturer = "Zovt";
    std::string flags = "<integer>2</integer>";
    std::string factoryFunction = "TestExtensionFactory";
};

// An extension's manifest naming `executable`, with `components` (none:
// no AudioComponents entry at all).
std::string manifest(const std::string& executable, const std::vector<Component>& components) {
    std::string list;
    for (const auto& c : components) {
        list += "<dict><key>type</key><string>" + c.type + "</string><key>subtype</key><string>" + c.subtype +
                "</string><key>manufacturer</key><string>" + c.manufacturer +
                "</string><key>name</key><string>Zov Test: Extension</string><key>flags</key>" + c.flags +
                "<key>version</key><integer>3</integer><key>factoryFunction</key><string>" + c.factoryFunction +
                "</string></dict>";
    }
    const std::string attributes =
        components.empty() ? "" : "<key>NSExtensionAttributes</key><dict><key>AudioComponents</key><array>" + list +
                                      "</array></dict>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
           "<string>" + executable + "</string><key>NSExtension</key><dict>" + attributes + "</dict></dict></plist>";
}

// Installs in `folder` the bundle "Bundled.appex" of the module that finds
// libraries of its own through $ORIGIN, beside it and in "lib" there; with
// `libraries` those libraries too.
fs::path installWithLibraries(const fs::path& folder, bool libraries) {
    const fs::path bundle = folder / "Bundled.appex";
    fs::create_directories(bundle / "lib");
    fs::copy_file(ZOV_TEST_ORIGIN_EXTENSION, bundle / "module.so");
    writeFile(bundle / "Info.plist",
              manifest("module.so", {Component{.factoryFunction = "TestOriginExtensionFactory"}}));
    if (libraries) {
        fs::copy_file(ZOV_TEST_ORIGIN_BESIDE, bundle / fs::path(ZOV_TEST_ORIGIN_BESIDE).filename());
        fs::copy_file(ZOV_TEST_ORIGIN_LIB, bundle / "lib" / fs::path(ZOV_TEST_ORIGIN_LIB).filename());
    }
    return bundle;
}

class AudioComponentLoaderTest : public testing::Test {
protected:
    // A bundle in the components folder with the test module and a manifest.
    fs::path install(const std::string& name, const std::vector<Component>& components = {Component{}}) {
        const fs::path bundle = folder_ / (name + ".appex");
        fs::create_directories(bundle);
        fs::copy_file(ZOV_TEST_EXTENSION, bundle / "module.so");
        writeFile(bundle / "Info.plist", manifest("module.so", components));
        return bundle;
    }
    std::vector<AudioComponent> load() { return AudioComponentLoader::loadComponents(folder_.str(), registry_); }
    static std::string skipped(const fs::path& bundle, const std::string& reason) {
        return "AudioComponentLoader: ERROR: Skipped '" + bundle.string() + "': " + reason + ".";
    }

    TempDir folder_;
    AudioComponentRegistry registry_;
    platform::LineCapture capture_;
};

TEST_F(AudioComponentLoaderTest, RegistersTheComponentsOfAnExtensionAndMakesUnitsThroughItsModule) {
    const fs::path bundle = install("Good");
    fs::create_directories(folder_ / "Not A Bundle");
    const auto loaded = load();
    EXPECT_TRUE(capture_.lines().empty());
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->description, kTestEffect);
    EXPECT_EQ(loaded[0]->name, "Zov Test: Extension");
    EXPECT_EQ(loaded[0]->version, 3u);
    ASSERT_EQ(registry_.findComponents(kTestEffect), loaded);

    for (int i = 0; i < 2; ++i) {
        const auto unit = registry_.instantiate(kTestEffect, 0);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->componentDescription(), kTestEffect);
        EXPECT_EQ(unit->contextName(), bundle.string()) << "the module's code sees its own bundle as main";
    }
}

TEST_F(AudioComponentLoaderTest, ABrokenExtensionIsSkippedWithALineAndNothingOfItIsLoaded) {
    const fs::path good = install("Good");
    std::vector<std::string> expected;

    // Each Info.plist that cannot be used says what is wrong with it.
    const fs::path noPlist = install("NoPlist");
    fs::remove(noPlist / "Info.plist");
    expected.push_back(skipped(noPlist, "it has no Info.plist"));
    struct Manifest {
        const char* name;
        std::string contents;
        std::string reason;
    };
    const std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    const Manifest manifests[] = {
        {"LargePlist", plist + "<dict><key>Padding</key><string>" + std::string(1 << 20, ' ') + "</string></dict></plist>",
         "its Info.plist is larger than 1048576 bytes"},
        {"EmptyPlist", "", "its Info.plist is empty"},
        {"ArrayPlist", plist + "<array/></plist>", "its Info.plist holds an array, not a dictionary"},
        {"TextPlist", plist + "<string>module.so</string></plist>", "its Info.plist holds a string, not a dictionary"},
        {"DamagedPlist", plist + "<dict><key>CFBundleExecutable</key>",
         "its Info.plist is not a property list that can be read: Unexpected end of the document inside <dict> "
         "at line 1, column 95"},
        // Nesting that a quoted "> <!-- " made the reader's check take for a
        // comment brought the search down.
        {"HiddenPlist",
         zov::test::propertyListHiding("<key>CFBundleExecutable</key><string>module.so</string><key>x</key>" +
                                       zov::test::nestedArrays(60000)),
         "its Info.plist is not a property list that can be read: Not well-formed (invalid token) at line 3, "
         "column 12"},
        {"HiddenInDoctypePlist",
         zov::test::propertyListHiding("<key>CFBundleExecutable</key><string>module.so</string><key>x</key>" +
                                           zov::test::nestedArrays(60000),
                                       zov::test::Hiding::doctypeIdentifier),
         "its Info.plist is not a property list that can be read: The property list is nested deeper than 16 "
         "levels"},
    };
    for (const auto& m : manifests) {
        const fs::path bundle = install(m.name);
        writeFile(bundle / "Info.plist", m.contents);
        expected.push_back(skipped(bundle, m.reason));
    }
    const fs::path folderPlist = install("FolderPlist");
    fs::remove(folderPlist / "Info.plist");
    fs::create_directory(folderPlist / "Info.plist");
    expected.push_back(skipped(folderPlist, "its Info.plist cannot be read: Is a directory"));

    const fs::path outside = install("Outside");
    writeFile(outside / "Info.plist", manifest("../Good.appex/module.so", {Component{}}));
    expected.push_back(skipped(outside, "CFBundleExecutable does not name a file of the bundle"));

    const fs::path linked = install("Linked");
    fs::remove(linked / "module.so");
    fs::create_symlink(good / "module.so", linked / "module.so");
    expected.push_back(skipped(linked, "the module 'module.so' is not a file of the bundle"));

    const fs::path notElf = install("NotElf");
    writeFile(notElf / "module.so", std::string(4096, 'x'));
    expected.push_back(skipped(notElf, "the module is not an ELF file"));

    // A whole library of another machine; the system's own words for it
    // would be "No such file or directory".
    for (const auto& [name, machine, said] : {std::tuple{"AArch64Module", EM_AARCH64, "AArch64"},
                                              std::tuple{"I386Module", EM_386, "i386"}}) {
        if (machine == zov::test::thisProgramsHeader().e_machine) {
            continue;
        }
        const fs::path bundle = install(name);
        std::string bytes = zov::test::readFile(bundle / "module.so");
        const auto field = static_cast<std::uint16_t>(machine);
        std::memcpy(bytes.data() + offsetof(ElfW(Ehdr), e_machine), &field, sizeof field);
        writeFile(bundle / "module.so", bytes);
        expected.push_back(skipped(bundle, std::string("the module is built for ") + said +
                                               ", not for this machine (" + zov::test::thisMachineName() + ")"));
    }

    struct Case {
        const char* name;
        Component component;
        std::string reason;
    };
    const Case cases[] = {
        {"ShortType", {.type = "aum"}, "component 0: 'type' is not a four-character code"},
        {"LongSubtype", {.subtype = "pvrqx"}, "component 0: 'subtype' is not a four-character code"},
        {"EmptyMaker", {.manufacturer = ""}, "component 0: 'manufacturer' is not a four-character code"},
        {"NegativeFlags", {.flags = "<integer>-1</integer>"}, "component 0: 'flags' is not a 32-bit number"},
        {"WideFlags", {.flags = "<integer>4294967296</integer>"}, "component 0: 'flags' is not a 32-bit number"},
        {"PathEntry", {.factoryFunction = "../TestExtensionFactory"}, "component 0: 'factoryFunction' does not name an entry"},
        {"NoEntry", {.factoryFunction = "Missing"}, "the module has no entry 'Missing'"},
        // Found by dlsym in the libraries the module depends on.
        {"Abort", {.factoryFunction = "abort"}, "the entry 'abort' is not a function of the module itself"},
        {"Free", {.factoryFunction = "free"}, "the entry 'free' is not a function of the module itself"},
        {"Data", {.factoryFunction = "TestExtensionNotAFunction"},
         "the entry 'TestExtensionNotAFunction' is not a function of the module itself"},
    };
    for (const auto& c : cases) {
        expected.push_back(skipped(install(c.name, {c.component}), c.reason));
    }
    const fs::path none = install("NoComponents", {});
    expected.push_back(skipped(none, "it describes no audio component"));
    // Only a folder of its own is a bundle.
    fs::create_directory_symlink(good, folder_ / "Alias.appex");
    expected.push_back(skipped(folder_ / "Alias.appex", "it is a link, not a folder of its own"));
    fs::create_symlink("Loop.appex", folder_ / "Loop.appex");
    expected.push_back(skipped(folder_ / "Loop.appex", "it is a link, not a folder of its own"));
    writeFile(folder_ / "File.appex", "");
    expected.push_back(skipped(folder_ / "File.appex", "it is not a folder"));

    const auto loaded = load();
    ASSERT_EQ(loaded.size(), 1u) << "only the good extension";
    EXPECT_EQ(registry_.findComponents({}).size(), 1u);

    auto lines = capture_.lines();
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// The dynamic loader maps what a library's headers declare; a library cut
// short used to kill the process with SIGBUS inside dlopen.
TEST_F(AudioComponentLoaderTest, AModuleCutShortIsSkippedWithALineAndTheOthersLoad) {
    install("Whole");
    const auto whole = fs::file_size(ZOV_TEST_EXTENSION);
    std::vector<std::string> expected;
    for (const std::size_t size : zov::test::segmentCuts(zov::test::readFile(ZOV_TEST_EXTENSION))) {
        const fs::path bundle = install("Cut" + std::to_string(size));
        fs::resize_file(bundle / "module.so", size);
        expected.push_back(skipped(bundle, "the module is cut short or damaged: a segment lies outside the file"));
    }
    const fs::path lastByte = install("CutLastByte");
    fs::resize_file(lastByte / "module.so", whole - 1);
    expected.push_back(skipped(lastByte, "the module is cut short or damaged: its section headers lie outside the file"));

    const auto loaded = load();
    ASSERT_EQ(loaded.size(), 1u);
    auto lines = capture_.lines();
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// Installing a new build copies it over the module in place. The loader
// used to check the file and then open it by its path, and a file rewritten
// in between killed the host with SIGBUS inside dlopen. What is opened now
// is a copy of the file as it stood: loaded whole, or skipped with a line.
TEST_F(AudioComponentLoaderTest, AModuleRewrittenWhileItLoadsIsLoadedWholeOrSkipped) {
    const fs::path bundle = install("Rewritten");
    const std::string whole = zov::test::readFile(ZOV_TEST_EXTENSION);
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::atomic<bool> stop{false};
    std::atomic<int> rewrites{0};
    std::thread rewriter([&] {
        const std::string path = (bundle / "module.so").string();
        for (int i = 0; !stop.load(); ++i) {
            // As a copy over it does: cut to nothing, then written from the
            // start, a piece at a time; now the whole module, now half.
            const std::string& contents = i % 2 == 0 ? whole : cut;
            const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            for (std::size_t at = 0; fd >= 0 && at < contents.size(); at += 4096) {
                if (::write(fd, contents.data() + at, std::min<std::size_t>(4096, contents.size() - at)) < 0) {
                    break;
                }
            }
            ::close(fd);
            rewrites.fetch_add(1);
        }
    });
    int loads = 0;
    int loaded = 0;
    // Loads go on until the module has been rewritten many times over
    // while they ran.
    while (loads < 30 || rewrites.load() < 30) {
        AudioComponentRegistry registry;
        const auto components = AudioComponentLoader::loadComponents(folder_.str(), registry);
        ++loads;
        loaded += static_cast<int>(components.size());
        ASSERT_LE(components.size(), 1u);
    }
    stop = true;
    rewriter.join();
    const auto lines = capture_.lines();
    EXPECT_EQ(static_cast<int>(lines.size()) + loaded, loads) << "each load took the module or said why not";
    const std::string said = "AudioComponentLoader: ERROR: Skipped '" + bundle.string() + "': the module ";
    for (const auto& line : lines) {
        EXPECT_TRUE(line.starts_with(said)) << line;
    }
}

// What stands at the module's name may change after the manifest was
// read, into a named pipe too; opening a pipe waits for a writer, and the
// host used to wait there for good. The module here is swapped, in one
// step, between a file and a pipe until a load has met the pipe.
TEST_F(AudioComponentLoaderTest, AModuleSwappedForAPipeWhileItLoadsIsSkippedNotWaitedFor) {
    const fs::path bundle = install("Piped");
    const fs::path module = bundle / "module.so";
    const fs::path other = bundle / "other";
    writeFile(module, "not a module: skipped whenever it is a file");
    ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
    if (::renameat2(AT_FDCWD, module.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0) {
        GTEST_SKIP() << "names cannot be exchanged in one step here";
    }
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop.load()) {
            ::renameat2(AT_FDCWD, module.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        }
    });
    const std::string metThePipe = skipped(bundle, "the module is not a file");
    bool met = false;
    for (int loads = 0; !met && loads < 100000; ++loads) {
        AudioComponentRegistry registry;
        EXPECT_TRUE(AudioComponentLoader::loadComponents(folder_.str(), registry).empty());
        const auto lines = capture_.take();
        met = std::find(lines.begin(), lines.end(), metThePipe) != lines.end();
    }
    stop = true;
    swapper.join();
    EXPECT_TRUE(met) << "no load opened the pipe";
}

// An extension brings the libraries its module needs in its bundle, and the
// module finds them through $ORIGIN (here: beside it, and in "lib" there).
// Opened from its copy in memory, the module used to look for them in
// /proc/<pid>/fd, and was skipped; they are found where opening the
// module's own path finds them, and what the dynamic loader refuses there
// it refuses here, in its own words.
TEST_F(AudioComponentLoaderTest, TheLibrariesAModuleBringsAreFoundBesideItThroughOrigin) {
    const fs::path beside = fs::path(ZOV_TEST_ORIGIN_BESIDE).filename();
    const fs::path inLib = fs::path(ZOV_TEST_ORIGIN_LIB).filename();
    // Without them first: a library once loaded is given to every module
    // that asks for it by its name, as the dynamic loader does.
    TempDir bare;
    const fs::path without = installWithLibraries(bare.path(), false);
    AudioComponentRegistry registry;
    EXPECT_TRUE(AudioComponentLoader::loadComponents(bare.str(), registry).empty());
    EXPECT_EQ(capture_.take(), std::vector<std::string>{skipped(
                                   without, "the module cannot be loaded: " + beside.string() +
                                                ": cannot open shared object file: No such file or directory")});

    const fs::path bundle = installWithLibraries(folder_.path(), true);
    const auto loaded = load();
    EXPECT_TRUE(capture_.lines().empty());
    ASSERT_EQ(loaded.size(), 1u);
    const auto unit = registry_.instantiate(kTestEffect, 0);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->contextName(), "beside, in lib") << "the libraries' own code ran";
    for (const fs::path& library : {bundle / beside, bundle / "lib" / inLib}) {
        void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << library << " is the one loaded";
        if (handle != nullptr) {
            ::dlclose(handle);
        }
    }
}

// Installs the module that needs libraries of its own, with them, in a
// folder of the name it is given below its components folder, loads it and
// makes a unit of it. A process of its own: a library once loaded is given
// to every module that asks for it by its name, without a search.
class LoadWithLibrariesInFolderRole : public AudioComponentLoaderTest {
    void TestBody() override {
        const auto arguments = zov::test::childArguments();
        ASSERT_EQ(arguments.size(), 1u);
        const fs::path components = folder_ / arguments[0];
        installWithLibraries(components, true);
        EXPECT_EQ(AudioComponentLoader::loadComponents(components.string(), registry_).size(), 1u);
        EXPECT_EQ(capture_.take(), std::vector<std::string>{});
        const auto unit = registry_.instantiate(kTestEffect, 0);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->contextName(), "beside, in lib");
    }
};
[[maybe_unused]] const bool loadWithLibrariesInFolderRole =
    zov::test::registerChildRole<LoadWithLibrariesInFolderRole>("LoadWithLibrariesInFolder");

// The libraries are found beside the module wherever opening its path finds
// them, whatever its folder is named: the dynamic loader takes $ORIGIN as
// the folder's name, letter for letter, even where that name holds what a
// search path holds otherwise (':' parts one folder from the next, "$LIB"
// is a folder of the system's). Such a folder's libraries were looked for
// in parts of its name, and the module was skipped.
TEST_F(AudioComponentLoaderTest, TheLibrariesBesideAModuleAreFoundWhateverItsFolderIsNamed) {
    for (const char* name : {"Plug-ins with spaces", "Kl\xC3\xA4nge \xE2\x99\xAB", "two\nlines", "Plug:ins",
                             "a:", "Plug-ins $LIB", "Cost in $"}) {
        SCOPED_TRACE(name);
        zov::test::ChildProcess child("LoadWithLibrariesInFolder", {name});
        EXPECT_TRUE(child.finished());
    }
}

// Where the administrator has mounted a file system noexec, nothing there
// may run: opening a module there by its path fails. Opened from its copy
// in memory, it used to run all the same; it is skipped with a line.
TEST_F(AudioComponentLoaderTest, AModuleOnAFileSystemMountedNoexecIsSkippedWithALine) {
    const zov::test::TinyFileSystem noexec(folder_ / "noexec", std::size_t{256} << 20, MS_NOEXEC);
    if (!noexec.mounted()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    const fs::path bundle = noexec.path() / "Good.appex";
    fs::create_directories(bundle);
    fs::copy_file(ZOV_TEST_EXTENSION, bundle / "module.so");
    writeFile(bundle / "Info.plist", manifest("module.so", {Component{}}));
    EXPECT_EQ(::dlopen((bundle / "module.so").c_str(), RTLD_NOW | RTLD_LOCAL), nullptr)
        << "opening its path is refused";

    EXPECT_TRUE(AudioComponentLoader::loadComponents(noexec.path().string(), registry_).empty());
    EXPECT_EQ(capture_.lines(),
              std::vector<std::string>{
                  skipped(bundle, "the module lies on a file system mounted noexec, where nothing may be run")});
}

// Loading an unchanged folder again used to copy each module into memory
// anew and register it a second time: a descriptor and the module's size
// each time, until no descriptor was left. An unchanged bundle is not
// loaded again; a changed one has its registration replaced.
TEST_F(AudioComponentLoaderTest, AFolderLoadedAgainLoadsOnlyWhatChangedAndReplacesItsRegistration) {
    const fs::path bundle = install("Good");
    const auto first = load();
    ASSERT_EQ(first.size(), 1u);
    const long descriptors = zov::test::processUsage().descriptors;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(load(), first) << "the registration stands";
    }
    EXPECT_EQ(registry_.findComponents({}), first) << "registered once";
    EXPECT_EQ(zov::test::processUsage().descriptors, descriptors) << "no new copy of the module";

    // The same module in another registry: registered there, not copied.
    AudioComponentRegistry other;
    const auto there = AudioComponentLoader::loadComponents(folder_.str(), other);
    ASSERT_EQ(there.size(), 1u);
    EXPECT_NE(there, first);
    EXPECT_EQ(zov::test::processUsage().descriptors, descriptors);

    // A changed manifest: its registration replaces the one before; the
    // module, unchanged, is not copied again.
    writeFile(bundle / "Info.plist", manifest("module.so", {Component{.subtype = "tst2"}}));
    const auto renamed = load();
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0]->description.componentSubType, fourCharCode("tst2"));
    EXPECT_EQ(registry_.findComponents({}), renamed);
    EXPECT_FALSE(registry_.isRegistered(first[0]));
    EXPECT_EQ(zov::test::processUsage().descriptors, descriptors);

    // A changed module (a new build copied over it): copied and opened
    // anew, and its registration replaces the one before. Units made
    // before keep working.
    writeFile(bundle / "Info.plist", manifest("module.so", {Component{}}));
    std::string rebuilt = zov::test::readFile(ZOV_TEST_EXTENSION);
    rebuilt += std::string(64, '\0');
    writeFile(bundle / "module.so", rebuilt);
    const auto replaced = load();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(registry_.findComponents({}), replaced);
    EXPECT_EQ(zov::test::processUsage().descriptors, descriptors + 1) << "one copy of the new module";
    EXPECT_TRUE(registry_.instantiate(replaced[0], 0));
    EXPECT_TRUE(registry_.instantiate(first[0], 0));
    EXPECT_EQ(load(), replaced);
    EXPECT_EQ(zov::test::processUsage().descriptors, descriptors + 1);

    // A change that cannot be loaded is skipped with its line; the bundle
    // keeps the registration it had.
    writeFile(bundle / "module.so", std::string(4096, 'x'));
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(capture_.take(), std::vector<std::string>{skipped(bundle, "the module is not an ELF file")});
    EXPECT_EQ(registry_.findComponents({}), replaced);

    // A registry that let go of the components has them registered anew.
    writeFile(bundle / "module.so", rebuilt);
    registry_.unregisterComponent(replaced[0]);
    const auto anew = load();
    ASSERT_EQ(anew.size(), 1u);
    EXPECT_EQ(registry_.findComponents({}), anew);
    EXPECT_TRUE(capture_.lines().empty());
}

// Hosts load the folder from several threads at once; each bundle is
// registered once however the loads meet.
TEST_F(AudioComponentLoaderTest, LoadsOfOneFolderFromSeveralThreadsRegisterEachBundleOnce) {
    install("First");
    install("Second", {Component{.subtype = "tst2"}});
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t) {
        loaders.emplace_back([this] {
            for (int i = 0; i < 10; ++i) {
                EXPECT_EQ(load().size(), 2u);
            }
        });
    }
    for (auto& loader : loaders) {
        loader.join();
    }
    EXPECT_EQ(registry_.findComponents({}).size(), 2u);
    EXPECT_TRUE(capture_.lines().empty());
}

TEST_F(AudioComponentLoaderTest, AModuleWithoutAPrincipalFailsItsInstantiation) {
    install("Empty", {Component{.factoryFunction = "TestExtensionNoPrincipal"}});
    ASSERT_EQ(load().size(), 1u);
    zov::test::expectOSStatus(kAudioUnitErr_FailedInitialization, [&] { registry_.instantiate(kTestEffect, 0); });
}

TEST_F(AudioComponentLoaderTest, TheInstalledComponentsComeFromTheOneConfiguredFolderOnce) {
    const auto before = AudioComponentLoader::componentsFolder();
    install("Good");
    AudioComponentLoader::setComponentsFolder("relative/components");
    AudioComponentLoader::loadInstalledComponents();
    EXPECT_EQ(capture_.lines(), std::vector<std::string>{
                                    "AudioComponentLoader: ERROR: The components folder 'relative/components' is "
                                    "not an absolute path."});

    AudioComponentLoader::setComponentsFolder(folder_.str());
    AudioComponentLoader::loadInstalledComponents();
    AudioComponentLoader::loadInstalledComponents();
    const auto found = AudioComponentRegistry::shared().findComponents(kTestEffect);
    EXPECT_EQ(found.size(), 1u) << "loaded once";
    for (const auto& component : found) {
        AudioComponentRegistry::shared().unregisterComponent(component);
    }
    AudioComponentLoader::setComponentsFolder(before);
}

}  // namespace
