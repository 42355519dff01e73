// folder_target_test.cpp -- a folder on this machine as a target: it joins the contract suite.
#include "target_contract.h"

#include "net/folder/folder_target.h"

namespace tarnwick::test {
namespace {

TARNWICK_JOIN_CONTRACT(Folder, TContractTarget{"Folder", [](TContractWorld& world) -> std::unique_ptr<IPublishTarget> {
                                                   return std::make_unique<net::TFolderTarget>(world.Served);
                                               }});

}  // namespace
}  // namespace tarnwick::test
