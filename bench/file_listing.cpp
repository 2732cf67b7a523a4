// Cost of listing a folder for the preset browser, by the number of entries
// in one subfolder (the shape that makes a search for each entry's folder
// costly): linking the nodes into the tree alone, and the whole listing of
// a real folder. Both should grow linearly with the entries.
#include "common/files/file.h"
#include "common/files/file_enumerator.h"
#include "common/files/file_tree.h"
#include "common/files/folder.h"
#include "platform/foundation/file_manager.h"
#include "platform/line_sink.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zov::File;
using zov::FileTree;
using zov::Folder;

// "Sub" and its `count` files, as a listing makes them.
std::vector<std::shared_ptr<File>> subfolderNodes(std::int64_t count) {
    std::vector<std::shared_ptr<File>> nodes;
    auto folder = std::make_shared<Folder>();
    folder->isDirectory = true;
    folder->setSubpath("Sub");
    nodes.push_back(folder);
    for (std::int64_t i = 0; i < count; ++i) {
        auto file = std::make_shared<File>();
        file->setSubpath("Sub/preset " + std::to_string(i) + ".aupreset");
        file->_indent = 1;
        nodes.push_back(file);
    }
    return nodes;
}

// Arg: files in the subfolder.
void BM_FindParent(benchmark::State& state) {
    const auto nodes = subfolderNodes(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        FileTree tree;
        tree.root = std::make_shared<Folder>();
        for (const auto& node : nodes) {
            node->parent.reset();
        }
        std::static_pointer_cast<Folder>(nodes.front())->children.clear();
        state.ResumeTiming();
        for (const auto& node : nodes) {
            tree.findParent(node);
            tree.filelist.push_back(node);
        }
        benchmark::DoNotOptimize(tree.root->children.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nodes.size()));
}
BENCHMARK(BM_FindParent)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A folder on disk holding "Sub" with `count` small files; made once per
// size, removed at exit.
class ListedFolder {
public:
    static const fs::path& of(std::int64_t count) {
        static std::map<std::int64_t, ListedFolder> made;
        return made.try_emplace(count, count).first->second.path_;
    }
    explicit ListedFolder(std::int64_t count)
        : path_(fs::path(platform::foundation::FileManager::defaultManager().temporaryDirectory().path()) /
                ("zov-bench-listing-" + std::to_string(count))) {
        fs::remove_all(path_);
        fs::create_directories(path_ / "Sub");
        for (std::int64_t i = 0; i < count; ++i) {
            std::ofstream(path_ / "Sub" / ("preset " + std::to_string(i) + ".aupreset")) << "x";
        }
    }
    ~ListedFolder() { fs::remove_all(path_); }
    ListedFolder(const ListedFolder&) = delete;
    ListedFolder& operator=(const ListedFolder&) = delete;

private:
    fs::path path_;
};

// Arg: files in the subfolder.
void BM_EnumerateFolder(benchmark::State& state) {
    const fs::path& folder = ListedFolder::of(state.range(0));
    zov::FileEnumerator enumerator;
    for (auto _ : state) {
        platform::LineCapture lines;  // the listing's closing line
        enumerator.enumerate(folder.string());
        benchmark::DoNotOptimize(enumerator.fileTree->root);
    }
    state.SetItemsProcessed(state.iterations() * (state.range(0) + 1));
}
BENCHMARK(BM_EnumerateFolder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
