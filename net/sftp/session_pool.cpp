// session_pool.cpp -- sessions opened, lent and given back.
#include "net/sftp/session_pool.h"

#include <chrono>

#include "publish/target.h"

namespace tarnwick::net::sftp {

TSessionPool::TSessionPool(std::function<std::unique_ptr<TSession>(bool first)> open, int connections,
                           int timeoutSeconds, std::string where)
    : open_(std::move(open)), connections_(connections), timeoutSeconds_(timeoutSeconds), where_(std::move(where))
{
    idle_.push_back(open_(true));
    opened_ = 1;
    // The other sessions start at once, in the background: each costs the round trips of an
    // ssh login, which a distant server makes long, and the transfers will want them all.
    for (; opened_ < connections_; ++opened_)
        openers_.emplace_back([this] { openAhead(); });
}

TSessionPool::~TSessionPool()
{
    for (std::thread& opener : openers_)
        opener.join();
    // Every session told to end first, then each waited for: their goodbyes travel at once.
    for (const auto& session : idle_)
        session->BeginEnd();
    idle_.clear();
}

std::unique_ptr<TSession> TSessionPool::borrow()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            auto session = std::move(idle_.back());
            idle_.pop_back();
            return session;
        }
        if (opened_ == 0 || (opened_ < connections_ && !noMoreSessions_)) {
            const bool first = opened_ == 0;
            ++opened_;
            lock.unlock();
            try {
                // Nobody is asked a second time: only a session in place of the first (all others
                // gone) may ask on the terminal.
                return open_(first);
            } catch (...) {
                lock.lock();
                --opened_;
                returned_.notify_all();
                if (first)
                    throw;
                noMoreSessions_ = true;
                continue;
            }
        }
        // Every session is lent: one comes back when its request ends, which the session's own
        // timeout bounds; a wait past that means the sessions are gone and will not come back.
        if (returned_.wait_for(lock, std::chrono::seconds(timeoutSeconds_)) == std::cv_status::timeout &&
            idle_.empty())
            throw ETargetError(TTargetFault::Timeout, where_,
                               "no SFTP session came free within " + std::to_string(timeoutSeconds_) +
                                   " seconds (the server or its sessions may have gone away)");
    }
}

// One more session for the pool, counted in opened_ already; one that cannot be opened (a
// server that limits sessions) leaves the pool as it is.
void TSessionPool::openAhead()
{
    std::unique_ptr<TSession> session;
    try {
        session = open_(false);
    } catch (const std::exception&) {
    }
    std::lock_guard guard(mutex_);
    if (session) {
        idle_.push_back(std::move(session));
    } else {
        --opened_;
        noMoreSessions_ = true;
    }
    returned_.notify_all();
}

void TSessionPool::giveBack(std::unique_ptr<TSession> session)
{
    std::lock_guard guard(mutex_);
    if (!session->Broken()) {
        idle_.push_back(std::move(session));
        returned_.notify_one();
        return;
    }
    // A session that broke leaves the pool, and every borrower looks again: with none left, one
    // of them opens another or fails with why it cannot (a server gone away), rather than all
    // waiting for a session that no one will give back.
    --opened_;
    returned_.notify_all();
}

}  // namespace tarnwick::net::sftp
