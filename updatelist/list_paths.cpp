// list_paths.cpp -- a path's separators as the list, the disk and the tools write them.
#include "updatelist/list_paths.h"

#include "runtime/filesystem.h"

namespace tarnwick {

std::string ListPath(const std::string& pathBelow)
{
    std::string out = pathBelow;
    for (char& c : out)
        if (c == kPathDelim)
            c = '\\';
    return out;
}

std::string NativeFromList(std::string listPath)
{
    for (char& c : listPath)
        if (c == '\\')
            c = kPathDelim;
    return listPath;
}

std::string WithSlashes(std::string listPath)
{
    for (char& c : listPath)
        if (c == '\\')
            c = '/';
    return listPath;
}

}  // namespace tarnwick
