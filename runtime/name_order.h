// name_order.h -- the order NTFS keeps a folder's names in, on every system.
//
// NTFS sorts a folder's names by their UTF-16 code units, each upper-cased by the volume's
// table. Walks that follow this order visit a tree the same way on ext4, tmpfs and NTFS, so
// that what they write (the list's lines) and which entry they name first do not depend on the
// file system.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick {

// The upper case NTFS gives one UTF-16 code unit: the simple upper-case mapping of Unicode for
// the scripts of file names (Latin, Greek, Cyrillic, Armenian, full-width Latin, circled letters
// and Roman numerals); every other code unit is its own.
char16_t NtfsUpcase(char16_t unit);

// A name as the platform lists it (UTF-8 on POSIX, where a byte that is not UTF-8 stands for
// itself as U+DC80..U+DCFF; the ANSI code page on Windows) in UTF-16, upper-cased unit by unit.
std::u16string NameOrderKey(std::string_view name);

// Whether a comes before b in NTFS order; names of one key are ordered by their bytes, so the
// order is total.
bool NameOrderBefore(std::string_view a, std::string_view b);

// Sorts items in NTFS order of nameOf(item), each key computed once.
template <class T, class NameOf>
void SortInNameOrder(std::vector<T>& items, NameOf nameOf)
{
    std::vector<std::pair<std::u16string, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(NameOrderKey(nameOf(items[i])), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return std::string_view(nameOf(items[a.second])) < std::string_view(nameOf(items[b.second]));
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(items[key.second]));
    items = std::move(sorted);
}

}  // namespace tarnwick
