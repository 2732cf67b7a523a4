// Cost of reading a preset by its number of parameters, up to the largest
// file the reader takes (1 MiB), of reading and writing a property list by
// the number of items of one array, of building a property-list
// dictionary by its number of keys, and of reading files made of what
// costs a reader the most (a text of '<' as a CDATA section or as entities,
// a dictionary of many keys), by their size. All should grow linearly.
#include "platform/plist/dictionary.h"
#include "platform/plist/property_list_serialization.h"
#include "platform/plist/value.h"
#include "presets/zov_preset.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::plist::Dictionary;
using platform::plist::PropertyListFormat;
using platform::plist::PropertyListSerialization;
using platform::plist::Value;

// A preset file holding one group of `count` parameters.
std::optional<platform::plist::Data> presetFile(std::int64_t count) {
    zov::ZovPreset preset;
    preset.setDescription({0x61756D66, 0x70767271, 0x4B56524D, 0, 0}, 1, "Large");
    auto group = std::make_unique<zov::PresetGroup>("kParameters");
    for (std::int64_t i = 0; i < count; ++i) {
        group->params.emplace_back(static_cast<std::uint64_t>(i), "parameter " + std::to_string(i), 0.5f);
    }
    preset.patch.groups.push_back(std::move(group));
    return PropertyListSerialization::data(Value(preset.getDictionary()), PropertyListFormat::xml);
}

// Arg: parameters in the file. Parsing and reading it into a preset record.
void BM_PresetRead(benchmark::State& state) {
    const auto bytes = presetFile(state.range(0));
    if (!bytes) {
        state.SkipWithError("the preset would be larger than the reader takes");
        return;
    }
    for (auto _ : state) {
        const auto root = PropertyListSerialization::propertyList(*bytes);
        zov::ZovPreset preset;
        preset.makeFromState(*root->asDictionary());
        benchmark::DoNotOptimize(preset.patch.groups.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK(BM_PresetRead)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Arg: items of the one array the property list holds. Writing it and
// reading it back: each builds the XML library's tree and frees it.
void BM_ArrayWriteRead(benchmark::State& state) {
    platform::plist::Array items(static_cast<std::size_t>(state.range(0)), Value::boolean(true));
    const Value array(std::move(items));
    for (auto _ : state) {
        const auto bytes = PropertyListSerialization::data(array, PropertyListFormat::xml);
        if (!bytes) {
            state.SkipWithError("the property list would be larger than the reader takes");
            return;
        }
        benchmark::DoNotOptimize(PropertyListSerialization::propertyList(*bytes));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrayWriteRead)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

// Arg: keys set, each new, as a reader sets them.
void BM_DictionarySet(benchmark::State& state) {
    std::vector<std::string> keys;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        keys.push_back("param " + std::to_string(i));
    }
    for (auto _ : state) {
        Dictionary dictionary;
        for (const auto& key : keys) {
            dictionary.set(key, Value::integer(1));
        }
        benchmark::DoNotOptimize(dictionary.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DictionarySet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A property list of about `size` bytes (at most the reader's limit) made of
// one shape, repeated.
std::string hostileFile(std::int64_t shape, std::size_t size) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    std::string document = head;
    switch (shape) {
    case 0:
        document += "<string><![CDATA[" + std::string(size - head.size() - 40, '<') + "]]></string>";
        break;
    case 1:
        document += "<string>";
        while (document.size() + 40 < size) {
            document += "&lt;";
        }
        document += "</string>";
        break;
    default:
        document += "<dict>";
        for (int key = 0; document.size() + 40 < size; ++key) {
            document += "<key>k" + std::to_string(key) + "</key><true/>";
        }
        document += "</dict>";
        break;
    }
    return document + "</plist>";
}

// Args: the shape (0: CDATA of '<', 1: "&lt;" entities, 2: keys of a
// dictionary), the file's size in KiB.
void BM_HostileRead(benchmark::State& state) {
    const std::string document = hostileFile(state.range(0), static_cast<std::size_t>(state.range(1)) * 1024);
    const platform::plist::Data bytes(document.begin(), document.end());
    for (auto _ : state) {
        const auto root = PropertyListSerialization::propertyList(bytes);
        if (!root) {
            state.SkipWithError("the file was refused");
            return;
        }
        benchmark::DoNotOptimize(root->kind());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_HostileRead)
    ->ArgsProduct({{0, 1, 2}, {256, 512, 1024}})
    ->ArgNames({"shape", "KiB"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
