#pragma once
// What the login panel does while the operator's page is requested: the page stays hidden
// until it has loaded; a load that fails or takes longer than the time-out brings a message
// with a retry button in the page's place, and the page is asked for again by itself every
// few seconds until it loads, when the page replaces the message.

class PageLoadWatch {
public:
    static constexpr int kLoadTimeoutMs = 15000;
    static constexpr int kRetryMs = 10000;

    enum class State { Idle, Loading, Failed, Loaded };
    enum class Action {
        None,
        ArmTimeout,         // a load began: arm the time-out
        ShowMessage,        // the load failed: show the message, arm the retry
        StopAndShowMessage, // the load took too long: stop it, then as ShowMessage
        Navigate,           // ask for the page again
        HideMessage,        // the page has loaded: the message and both timers go
    };

    Action LoadStarted();      // a load of the requested page began
    Action LoadFailed();       // it ended without the page (network, HTTP status)
    Action TimedOut();         // the time-out ran out
    Action RetryDue();         // the retry timer or the retry button
    Action PageLoaded();       // the page is there

    State GetState() const { return m_state; }

private:
    State m_state = State::Idle;
};
