/*
 * Turns a group of parameters into a plist dictionary and back, leaving the list in address order
 * both ways. Reading hands each param entry to PresetParam, which reports it under the group's
 * `id`. That number is parsed from the end of the identifier text, so the reports depend on it.
 */
#include "presets/preset_group.h"

#include "platform/plist/value.h"

#include <algorithm>
#include <charconv>

namespace zov {

using platform::plist::Dictionary;
using platform::plist::Value;

namespace {

void sortByAddress(std::vector<PresetParam>& params) {
    // Stable, so params that share an address keep the order they were read in.
    std::stable_sort(params.begin(), params.end(),
                     [](const PresetParam& a, const PresetParam& b) { return a.address < b.address; });
}

}  // namespace

Dictionary PresetGroup::toDictionary() {
    Dictionary dict;
    dict.set("identifier", identifier);
    // Not used on reading: fromDictionary() keeps as many params as it finds well formed, whatever
    // the count says.
    dict.set("count", Value::integer(static_cast<std::int64_t>(params.size())));
    sortByAddress(params);
    for (std::size_t i = 0; i < params.size(); ++i) {
        dict.set("param " + std::to_string(i), params[i].toDictionary());
    }
    return dict;
}

void PresetGroup::fromDictionary(const Dictionary& dict) {
    params.clear();
    for (const auto& [key, entry] : dict) {
        if (key == "identifier") {
            if (const std::string* text = entry.asString()) {
                identifier = *text;
                // Done here and not after the loop, since params read later in it report this
                // number.
                findGroupNumber();
            }
        } else if (key.find("param") != std::string::npos) {
            const Dictionary* paramDict = entry.asDictionary();
            if (paramDict == nullptr) {
                continue;
            }
            PresetParam param;
            // Set before the param is read, because its fromDictionary() takes the group number
            // through this pointer.
            param.group = this;
            if (param.fromDictionary(*paramDict)) {
                params.push_back(std::move(param));
            }
        }
    }
    sortByAddress(params);
}

void PresetGroup::findGroupNumber() {
    // Every blank separates, so "a  7" ends in "7" and "a 7 " in an empty piece.
    const auto blank = identifier.rfind(' ');
    std::string_view piece = identifier;
    if (blank != std::string::npos) {
        piece.remove_prefix(blank + 1);
    }
    // from_chars takes a minus sign but no plus sign.
    if (piece.starts_with('+')) {
        piece.remove_prefix(1);
        // Without this check "+-5" would be read as -5 once the plus is gone.
        if (piece.starts_with('-')) {
            id = 0;
            return;
        }
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    // The number has to reach the end of the piece: "group 12" gives 12, "group 12b" stops early
    // and gives 0.
    id = (error == std::errc() && end == piece.data() + piece.size() && !piece.empty()) ? number : 0;
}

}  // namespace zov
