// json_output.cpp -- the one set of dump options.
#include "app/cli/json_output.h"

namespace tarnwick::cli {

std::string JsonText(const nlohmann::ordered_json& object)
{
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string JsonText(const nlohmann::json& object)
{
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarnwick::cli
