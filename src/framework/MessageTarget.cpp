#include "framework/MessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimerEvent>

namespace framework {

// Lives on the owning thread and turns toolkit events into messages.
class Receiver : public QObject {
public:
    static QEvent::Type WakeType()
    {
        static const int type = QEvent::registerEventType();
        return static_cast<QEvent::Type>(type);
    }

    explicit Receiver(CMessageTarget* target) : m_target(target) {}

    bool event(QEvent* e) override
    {
        if (e->type() == WakeType()) {
            m_target->WakeTaken();
            m_target->PumpSentMessages();
            m_target->DeliverPosted();
            return true;
        }
        return QObject::event(e);
    }

    void timerEvent(QTimerEvent* e) override
    {
        for (const auto& [id, qtId] : m_target->m_timers) {
            if (qtId == e->timerId()) {
                m_target->WindowProc(WM_TIMER, id, 0);
                return;
            }
        }
    }

    // The wake-up event is made on the owning thread (NewWake) and handed to a poster under
    // the target's lock, so the toolkit only carries it: the event is made, read and freed
    // on one thread, and what a message holds passes through the target's own lock.
    static std::unique_ptr<QEvent> NewWake() { return std::make_unique<QEvent>(WakeType()); }
    void Wake(std::unique_ptr<QEvent> wake) { QCoreApplication::postEvent(this, wake.release()); }

private:
    CMessageTarget* m_target;
};

} // namespace framework

// A send waiting for the owning thread. The sender waits on the record's own lock, never on
// the target's, so a target destroyed meanwhile can release it safely.
struct CMessageTarget::PendingSend {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Payload payload; // what lParam points at, for BeginSendValue
    std::mutex mutex;
    std::condition_variable cv;
    LRESULT result = 0;
    bool done = false;

    // The caller holds a reference, so the record outlives the notify after the unlock;
    // notifying outside the lock spares the woken sender from blocking on it at once.
    // The first result counts: a released send keeps its 0 when its handler returns later.
    void Finish(LRESULT r)
    {
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            result = r;
            done = true;
        }
        cv.notify_all();
    }
};

CMessageTarget::CMessageTarget()
    : m_receiver(std::make_unique<framework::Receiver>(this)), m_spareWake(framework::Receiver::NewWake())
{
}

CMessageTarget::~CMessageTarget()
{
    ReleaseWaitingSends();
    // A poster that queued before the close finishes its wake before the receiver goes.
    std::unique_lock lock(m_mutex);
    m_wakersDone.wait(lock, [this] { return m_wakers == 0; });
}

void CMessageTarget::Wake(std::unique_ptr<QEvent> wake)
{
    // Called after queueing, outside the lock (the caller counted itself in m_wakers and
    // took the spare wake-up), so the owning thread never waits on a poster's toolkit call.
    m_receiver->Wake(std::move(wake));
    std::lock_guard lock(m_mutex);
    if (--m_wakers == 0 && m_closing)
        m_wakersDone.notify_all(); // the destructor is waiting, or checks after this
}

void CMessageTarget::ReleaseWaitingSends()
{
    std::deque<std::shared_ptr<PendingSend>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        waiting.swap(m_sends);
        m_posted.clear();
    }
    for (auto& s : waiting)
        s->Finish(0);
}

bool CMessageTarget::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return Enqueue({message, wParam, lParam, nullptr}, true);
}

bool CMessageTarget::QueueMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return Enqueue({message, wParam, lParam, nullptr}, false);
}

bool CMessageTarget::Enqueue(Posted posted, bool wake)
{
    std::unique_ptr<QEvent> event;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return false;
        m_posted.push_back(std::move(posted));
        if (!wake || m_wakePending)
            return true; // a later wake, or the one on its way, delivers it
        m_wakePending = true;
        ++m_wakers;
        event = std::move(m_spareWake);
    }
    Wake(std::move(event));
    return true;
}

LRESULT CMessageTarget::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (QThread::currentThread() == m_receiver->thread())
        return WindowProc(message, wParam, lParam);
    return WaitSend(BeginSend(message, wParam, lParam));
}

CMessageTarget::SendTicket CMessageTarget::BeginSend(UINT message, WPARAM wParam, LPARAM lParam)
{
    return BeginSend(message, wParam, lParam, nullptr);
}

CMessageTarget::SendTicket CMessageTarget::BeginSend(UINT message, WPARAM wParam, LPARAM lParam, Payload payload)
{
    std::unique_ptr<QEvent> event;
    auto pending = std::make_shared<PendingSend>();
    pending->message = message;
    pending->wParam = wParam;
    pending->lParam = lParam;
    pending->payload = std::move(payload);
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return nullptr;
        m_sends.push_back(pending);
        if (!m_wakePending) { // a wake not yet started handles sends before posts
            m_wakePending = true;
            ++m_wakers;
            event = std::move(m_spareWake);
        }
    }
    if (event)
        Wake(std::move(event));
    return pending;
}

LRESULT CMessageTarget::WaitSend(const SendTicket& ticket)
{
    if (!ticket)
        return 0;
    std::unique_lock lock(ticket->mutex);
    ticket->cv.wait(lock, [&] { return ticket->done; });
    return ticket->result;
}

void CMessageTarget::ReleaseSend(const SendTicket& ticket)
{
    if (!ticket)
        return;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_sends.begin(); it != m_sends.end(); ++it) {
            if (*it == ticket) {
                m_sends.erase(it);
                break;
            }
        }
    }
    ticket->Finish(0);
}

void CMessageTarget::WakeTaken()
{
    auto spare = framework::Receiver::NewWake();
    std::lock_guard lock(m_mutex);
    m_wakePending = false;
    m_spareWake = std::move(spare); // the next poster's wake-up
}

void CMessageTarget::PumpSentMessages()
{
    for (;;) {
        std::shared_ptr<PendingSend> s;
        {
            std::lock_guard lock(m_mutex);
            if (m_sends.empty())
                return;
            s = m_sends.front();
            m_sends.pop_front();
        }
        s->Finish(WindowProc(s->message, s->wParam, s->lParam));
    }
}

void CMessageTarget::DeliverPosted()
{
    // Deliver what is queued now; messages posted by the handlers wait for the next wake.
    std::deque<Posted> batch;
    {
        std::lock_guard lock(m_mutex);
        batch.swap(m_posted);
    }
    while (!batch.empty()) {
        const Posted p = std::move(batch.front());
        batch.pop_front();
        WindowProc(p.message, p.wParam, p.lParam);
        PumpSentMessages();
    }
}

void CMessageTarget::SetTimer(UINT id, unsigned milliseconds)
{
    KillTimer(id);
    int qtId = m_receiver->startTimer(static_cast<int>(milliseconds));
    if (qtId != 0)
        m_timers[id] = qtId;
}

void CMessageTarget::KillTimer(UINT id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    m_receiver->killTimer(it->second);
    m_timers.erase(it);
}

bool CMessageTarget::HasTimer(UINT id) const { return m_timers.count(id) != 0; }

LRESULT CMessageTarget::WindowProc(UINT, WPARAM, LPARAM) { return 0; }
