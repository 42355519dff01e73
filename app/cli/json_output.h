// json_output.h -- how the programs print a JSON object: one line, bytes that are not UTF-8
// replaced rather than raising (names come from the file system as they are).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tarnwick::cli {

template <typename Json>  // nlohmann::json or nlohmann::ordered_json
std::string JsonText(const Json& object)
{
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarnwick::cli
