#pragma once
// The decisions of the update run's flow: what a download notice, the start of a phase or
// the end of the client package leads to, and the texts of its failure boxes. UpdateRun
// tells the flow what happened and carries out the answer.

#include <QString>

class UpdatePlan;
struct UnpackResult;

class UpdateFlow {
public:
    // WM_DOWNLOAD_FINISHED for a job of this kind and state.
    enum class Finished {
        Nothing,       // nothing to do (a resource file; anything after a failure)
        Failure,       // a download failed: the failure box, then the end of the program
        ListArrived,   // the update list is there, the first time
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
    void Fail() { m_bFailed = true; }
    bool HasFailed() const { return m_bFailed; }
    bool ListHandled() const { return m_bListHandled; }

    // Texts of the boxes.
    static QString DownloadFailedText(const QString& url);
    static QString StartFailedText(const QString& commandLine, int error);
    static QString UnpackFailedText(const UnpackResult& result);

private:
    bool m_bListHandled = false;
    bool m_bFailed = false;
};
