#pragma once
// The message and timer layer under every window: numbered messages posted or sent to
// one dispatch point (WindowProc) on the thread that owns the target, and timers by
// identifier delivered there as WM_TIMER. Plain object, so a widget can also be one.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/Messages.h"

class QEvent;
class QObject;

namespace framework {
class Receiver;
}

class CMessageTarget {
public:
    CMessageTarget();
    virtual ~CMessageTarget();
    CMessageTarget(const CMessageTarget&) = delete;
    CMessageTarget& operator=(const CMessageTarget&) = delete;

    // Queues the message for the owning thread; callable from any thread. Messages from
    // one thread arrive in the order they were posted. False when the target is closing.
    bool PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Queues the message like PostMessage but does not wake the owning thread for it: it
    // is delivered with the next post or send. For a sender that knows another message
    // follows at once, so the two cost the owning thread one wake-up.
    bool QueueMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // A message that carries a value: the message record owns a copy of it, and lParam
    // points at that copy while the handler runs (not after it returns). The sender keeps
    // nothing the owning thread reads. With wake false it is queued like QueueMessage.
    using Payload = std::shared_ptr<const void>;
    template <class T>
    bool PostValue(UINT message, WPARAM wParam, T value, bool wake = true)
    {
        auto payload = std::make_shared<const T>(std::move(value));
        const auto lParam = reinterpret_cast<LPARAM>(payload.get());
        return Enqueue({message, wParam, lParam, std::move(payload)}, wake);
    }

    // Runs the message on the owning thread and returns its result. From another thread
    // the caller waits until the handler ran. The owning thread handles waiting sends
    // while it pumps events or calls PumpSentMessages; a target destroyed while a send
    // waits releases the sender with result 0.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // A send from another thread in two steps, for a sender that must queue it atomically
    // with its own bookkeeping (and so be able to withdraw it): BeginSend queues it and
    // wakes the owning thread (null when the target is closing), WaitSend waits for the
    // handler's result. ReleaseSend lets the sender go on with result 0 at once: a send not
    // yet handled is withdrawn, one whose handler runs now is no longer waited for.
    struct PendingSend;
    using SendTicket = std::shared_ptr<PendingSend>;
    SendTicket BeginSend(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // BeginSend of a message that carries a value, as PostValue.
    template <class T>
    SendTicket BeginSendValue(UINT message, WPARAM wParam, T value)
    {
        auto payload = std::make_shared<const T>(std::move(value));
        const auto lParam = reinterpret_cast<LPARAM>(payload.get());
        return BeginSend(message, wParam, lParam, std::move(payload));
    }
    LRESULT WaitSend(const SendTicket& ticket);
    void ReleaseSend(const SendTicket& ticket);

    // Handles every send that other threads are waiting on. The owning thread calls it
    // while it waits for a worker that may be sending to it, so neither waits forever.
    void PumpSentMessages();

    // Timers by identifier; setting an existing identifier restarts it with the new period.
    void SetTimer(UINT id, unsigned milliseconds);
    void KillTimer(UINT id);
    bool HasTimer(UINT id) const;

protected:
    // The one dispatch point for posted, sent and timer messages.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

private:
    friend class framework::Receiver;

    struct Posted;
    bool Enqueue(Posted posted, bool wake);
    SendTicket BeginSend(UINT message, WPARAM wParam, LPARAM lParam, Payload payload);
    void Wake(std::unique_ptr<QEvent> wake);
    void WakeTaken();
    void DeliverPosted();
    void ReleaseWaitingSends();

    std::unique_ptr<framework::Receiver> m_receiver;
    std::map<UINT, int> m_timers; // our identifier -> toolkit timer id

    std::mutex m_mutex;
    struct Posted {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        Payload payload; // what lParam points at, for PostValue
    };
    std::deque<Posted> m_posted;
    std::deque<std::shared_ptr<PendingSend>> m_sends;
    bool m_closing = false;
    bool m_wakePending = false;           // a wake event is queued and has not started yet
    std::unique_ptr<QEvent> m_spareWake;  // made on the owning thread; there while no wake is pending
    int m_wakers = 0;                     // posters between queueing and the end of their wake
    std::condition_variable m_wakersDone;
};
