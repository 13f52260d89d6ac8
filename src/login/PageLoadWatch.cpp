#include "login/PageLoadWatch.h"

PageLoadWatch::Action PageLoadWatch::LoadStarted()
{
    if (m_state == State::Loaded)
        return Action::None; // the page's own navigations are the page's business
    // A retry keeps the message up until the page is there.
    if (m_state != State::Failed)
        m_state = State::Loading;
    return Action::ArmTimeout;
}

PageLoadWatch::Action PageLoadWatch::LoadFailed()
{
    if (m_state == State::Loaded)
        return Action::None;
    m_state = State::Failed;
    return Action::ShowMessage;
}

PageLoadWatch::Action PageLoadWatch::TimedOut()
{
    if (m_state == State::Loaded || m_state == State::Idle)
        return Action::None;
    m_state = State::Failed;
    return Action::StopAndShowMessage;
}

PageLoadWatch::Action PageLoadWatch::RetryDue()
{
    return m_state == State::Failed ? Action::Navigate : Action::None;
}

PageLoadWatch::Action PageLoadWatch::PageLoaded()
{
    m_state = State::Loaded;
    return Action::HideMessage;
}
