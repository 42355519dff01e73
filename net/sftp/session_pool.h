// session_pool.h -- the SFTP sessions of one target: the first opened at once, the others in the
// background (each costs an ssh login's round trips), lent to one request or transfer at a time.
#pragma once

#include <condition_variable>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "net/sftp/sftp_session.h"

namespace tarnwick::net::sftp {

class TSessionPool {
public:
    // open(first) starts a session; the first may ask on the terminal, the others may not. The
    // first is opened here, raising its error; up to connections in all. A borrower waits for a
    // session at most timeoutSeconds, then fails naming where.
    TSessionPool(std::function<std::unique_ptr<TSession>(bool first)> open, int connections, int timeoutSeconds,
                 std::string where);
    ~TSessionPool();
    TSessionPool(const TSessionPool&) = delete;
    TSessionPool& operator=(const TSessionPool&) = delete;

    // A session for one request or transfer: an idle one, a new one while there are fewer than
    // the connections allowed, else the next one given back. One that broke is not given back.
    class TLease {
    public:
        explicit TLease(TSessionPool& pool) : pool_(pool), session_(pool.borrow()) {}
        ~TLease() { pool_.giveBack(std::move(session_)); }
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        TSession* operator->() const { return session_.get(); }

    private:
        TSessionPool& pool_;
        std::unique_ptr<TSession> session_;
    };

private:
    std::unique_ptr<TSession> borrow();
    void giveBack(std::unique_ptr<TSession> session);
    void openAhead();

    std::function<std::unique_ptr<TSession>(bool first)> open_;
    int connections_;
    int timeoutSeconds_;
    std::string where_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<TSession>> idle_;
    std::vector<std::thread> openers_;
    int opened_ = 0;
    bool noMoreSessions_ = false;
};

}  // namespace tarnwick::net::sftp
