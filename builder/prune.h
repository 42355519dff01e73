// prune.h -- the archives a new list no longer names, found and deleted under the Upload
// folder without ever passing a link.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick {

// The archives under upload that a list naming keep (paths as the list writes them) would not
// name, then the mirror folders this leaves empty that have no folder under chosen any more:
// full paths in the order they can be deleted. Only archives that hold one entry named after
// their file are taken: any other file of the publisher's in Upload, updates.lst among them,
// stays. Links are neither followed nor taken: a folder reached only through a link is never
// looked into.
std::vector<std::string> PruneCandidates(const std::string& upload, const std::string& chosen,
                                         const std::set<std::string>& keep, int codePage);

// Deletes the candidates in order, calling onDeleted with each; only a regular file or an empty
// real folder is deleted (what has become a link since is left). Raises EBuildError naming one
// that cannot be deleted.
void DeletePruned(const std::vector<std::string>& candidates, const std::function<void(const std::string&)>& onDeleted);

}  // namespace tarnwick
