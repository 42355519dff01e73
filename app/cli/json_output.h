// json_output.h -- how the programs print a JSON object: one line, bytes that are not UTF-8
// replaced rather than raising (names come from the file system as they are), and the keys in
// the order the program gave them where it built an ordered object.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tarnwick::cli {

std::string JsonText(const nlohmann::ordered_json& object);
std::string JsonText(const nlohmann::json& object);

}  // namespace tarnwick::cli
