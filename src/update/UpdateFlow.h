#pragma once
// The decisions of the update run's flow and the one state they read: what a download
// notice, the start of a phase or the end of the client package leads to, and the texts of
// its failure boxes. UpdateRun tells the flow what happened and carries out the answer.

#include <QString>

class UpdatePlan;
struct UnpackResult;

class UpdateFlow {
public:
    // Where the run stands. Nothing leaves Failed: once a failure box is on its way, no
    // notice starts a phase or the game.
    enum class State {
        Opening,    // the list not yet asked for
        List,       // the list on its way (with its signature beside it, where one is queued)
        Signature,  // the list has come; its signature is awaited where a key is set
        Deciding,   // the list checked and read, the next phase chosen
        Client,     // the client package downloads
        PackageRun, // the package is checked and run
        Checking,   // the resource files are checked
        Resources,  // the resources download
        Starting,   // the game one second from now
        Failed,
        Done, // the game has been started
    };
    State GetState() const { return m_state; }
    // Moves the run on; a failed run stays failed.
    void Enter(State state);

    // WM_DOWNLOAD_FINISHED for a job of this kind and state. A failure fails the run; the
    // list's first arrival moves it to Signature.
    enum class Finished {
        Nothing,       // nothing to do (a resource file; anything after a failure)
        Failure,       // a download failed: the failure box, then the end of the program
        ListArrived,   // the update list is there, the first time (the run was in List)
        ClientArrived, // the client package is there: run it
    };
    Finished JobFinished(int kind, int state);

    // The phase that follows the list's arrival.
    enum class Next { Client, Resources, Start };
    static Next NextPhase(UpdatePlan& plan);

    // WM_UPDATE_BEGIN with this kind and a plan that is empty or not.
    enum class Begin {
        Ignore, // not a phase kind, or a download has failed
        Start,  // the plan has become empty meanwhile: nothing left to fetch
        Queue,  // queue and start the downloads
    };
    Begin BeginPhase(int kind, bool planEmpty) const;

    // WM_DOWNLOAD_ALLDONE with this kind: true when the resource phase has ended and the
    // game may start.
    bool AllDone(int kind) const;

    // What the end of the client package leads to; gameExe is where the game's executable
    // must be afterwards.
    enum class Unpacked {
        Installed,     // record the install, then the resources or the game
        DigestFailure, // treated as a failed download of the package
        StartFailure,  // the package could not be started
        UnpackFailure, // it ended with an error or left no game executable: nothing installed
    };
    static Unpacked UnpackEnded(const UnpackResult& result, const QString& gameExe);

    // A failure box is on its way: from now on no notice starts the game.
    void Fail() { m_state = State::Failed; }
    bool HasFailed() const { return m_state == State::Failed; }

    // Texts of the boxes.
    static QString DownloadFailedText(const QString& url);
    static QString StartFailedText(const QString& commandLine, int error);
    static QString UnpackFailedText(const UnpackResult& result);

private:
    State m_state = State::Opening;
};
