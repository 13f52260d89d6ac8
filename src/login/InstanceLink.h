#pragma once
// One launcher at a time: the first creates the shared block "Launcher Share" and polls
// it; a later one finds it held, leaves "Event=Show|Params=;" in it and closes. The host
// window owns one link, runs Start in its initialisation and PollLink from its timers.

#include <functional>
#include <memory>

#include <QString>

#include "framework/Messages.h"

class CMessageTarget;

namespace platform {
class SharedBlock;
}

enum LinkRole { Created = 0, Opened = 1, CreateFailed = 2, ViewFailed = 3 };

class InstanceLink {
public:
    static constexpr UINT kPollTimer = 1001;
    static constexpr unsigned kPollPeriodMs = 33;
    static constexpr std::size_t kBlockSize = 256;

    InstanceLink();
    ~InstanceLink();

    // Opens the block another launcher holds (Opened) or creates it (Created). A failure
    // shows "file mapping failed!" or "view mapping failed" and gives its role.
    LinkRole OpenOrCreateLink();

    // What the host does at start: Created starts the poll timer and returns true (go on
    // with the start); Opened hands "Show" to the first launcher and posts WM_CLOSE; after
    // a failure, whose box has been closed by now, WM_CLOSE is posted as well, so the
    // launcher never lingers without a window.
    bool Start(CMessageTarget& host);

    // The host's WM_TIMER handling: for the poll timer, calls onShow for every "Show"
    // item in the block, then marks the block empty. The host's onShow decides whether
    // the login windows are shown.
    void PollLink(UINT timerId, const std::function<void()>& onShow);

    // Releases the block; a first launcher gives it up for the next one.
    void Clear();

    unsigned char* View() const; // the mapped block, null without one

private:
    QString m_strName;
    std::unique_ptr<platform::SharedBlock> m_block;
};
