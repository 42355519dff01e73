// target_contract.h -- the contract every publishing target keeps, as one suite that each
// target's own test file joins: it names the target and says how to open one onto a folder of
// the test's (the served folder), starting any server it needs. The suite then checks the
// primitives through the target interface alone, and whole publishes onto it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "publish/publish.h"
#include "publish/publish_place.h"
#include "publish/target.h"
#include "support/test_support.h"

namespace tarnwick::test {

// What a target's opening is given and may keep: the test's folders, where the protocol's lines
// go, the servers it started (kept until the test ends), and why it could not run here.
struct TContractWorld {
    std::string Work;    // a folder of the test's own
    std::string Served;  // the folder the target serves (made; empty)
    std::function<void(const std::string&)> OnProtocolLine;
    std::vector<std::shared_ptr<void>> Kept;
    std::string SkipReason;  // set, with nothing opened, when the target cannot run here
};

struct TContractTarget {
    const char* Name;
    std::function<std::unique_ptr<IPublishTarget>(TContractWorld&)> Open;
};

std::string ContractTargetName(const ::testing::TestParamInfo<TContractTarget>& info);
// How a test's name shows its target.
inline void PrintTo(const TContractTarget& target, std::ostream* out) { *out << target.Name; }

// sftp-server in place of ssh, or empty when it is not installed.
std::string SftpServerProgram();

class TargetContract : public ::testing::TestWithParam<TContractTarget> {
protected:
    void SetUp() override;
    void TearDown() override;
    // The target under publishing's policy, as a publish drives it.
    TPublishPlace& Place();
    // A local file with bytes and a modification time of its own.
    std::string Local(const std::string& bytes, std::int64_t time = 1700000000);

    TempDir work;
    std::string served = work / "served";
    TContractWorld world;
    std::unique_ptr<IPublishTarget> target;
    std::unique_ptr<TPublishPlace> place;
    int locals = 0;
    std::mutex protocolMutex;
    std::vector<std::string> protocol;  // what the servers were asked, as -v shows it
};

// Whole publishes, checked through the target: the served list is the local one, every archive
// it names is there byte for byte, and nothing else was left.
class PublishContract : public TargetContract {
protected:
    void SetUp() override;
    void Build();
    TPublishReport Publish(TPublishOptions options = {}) { return tarnwick::Publish(upload, *target, options); }
    void ExpectServedIsTheSet();

    std::string chosen = work / "client";
    std::string upload = (work / "out") + kSep + "Upload";
};

// The publishes whose requests SFTP's protocol lines show.
class SftpPublish : public PublishContract {};

}  // namespace tarnwick::test

// A target's test file joins the suite with its targets: TARNWICK_JOIN_CONTRACT(Ftp, targets...).
#define TARNWICK_JOIN_CONTRACT(prefix, ...)                                                                   \
    INSTANTIATE_TEST_SUITE_P(prefix, TargetContract, ::testing::Values(__VA_ARGS__), ContractTargetName);   \
    INSTANTIATE_TEST_SUITE_P(prefix, PublishContract, ::testing::Values(__VA_ARGS__), ContractTargetName)
