#pragma once
// One update, conducted from the list to the start of the game: the list is fetched, the
// list's signature checked where a key is set, the client package downloaded, checked and run, the install recorded, the resources fetched,
// and the game started. It owns the download queue, the package run, the list, the plan
// and the progress; it receives their notices (the numbered messages) on its own thread
// and tells its view what to show as value events. It shows and asks nothing itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "framework/MessageTarget.h"
#include "update/CheckThread.h"
#include "update/DownloadedList.h"
#include "update/ListTrust.h"
#include "update/UncompressManager.h"
#include "update/UpdateFlow.h"
#include "update/UpdateList.h"
#include "update/UpdatePlan.h"
#include "update/TransferRate.h"
#include "update/UpdateProgress.h"

class AppDatas;
class DownloadManager;
struct DownloadNotice;

// What the view is to show, as one value.
struct UpdateViewEvent {
    enum What {
        Shown,     // a download phase or a long check begins: the window is shown, both bars redrawn
        ClientBar, // value: the client bar's position
        ResourcesBar, // value: the resources bar's position (the share hashed while checking)
        BothBarsFull,
        Status,      // text: the status line
        Busy,        // value 1: the busy bar moves; 0: it stops
        Failure,     // text and caption: the box to show; once it is closed the view asks
                     // the host to end the program without asking
        ReadFailure, // text: the box text of a file the run cannot use; the view ends the
                     // program with the "Error!" box (FatalError)
        Notice,      // text and caption: a box to show; the run goes on
        StartGame,   // call the start callback
    };
    What what;
    int value = 0;
    QString text;
    QString caption;
};

class UpdateRun : public CMessageTarget {
public:
    // The run's own messages.
    static constexpr UINT WM_UPDATE_BEGIN = 0x4BB;    // wParam: kind 2 or 3 to queue and start
    static constexpr UINT WM_UPDATE_STOP = 0x4BC;     // stop the queue and wait for its workers
    static constexpr UINT WM_UNPACK_FINISHED = 0x4BE; // the package's end, on this thread
    static constexpr UINT WM_CHECK_FINISHED = 0x4BF;  // the resource check's end, on this thread

    enum Timer : UINT {
        TIMER_FETCH_LIST = 1001, // 100 ms, once
        TIMER_SPEED = 1002,      // 1 s: status text and client bar
        TIMER_START_GAME = 1004, // 1 s, once: the start of the game
        TIMER_CHECK = 1005,      // 200 ms while the resource files are checked: bar, status text
    };

    using State = UpdateFlow::State;

    using View = std::function<void(const UpdateViewEvent&)>;

    // Fetches the list 100 ms after construction. view gets every event, on this thread.
    UpdateRun(AppDatas& store, View view);
    ~UpdateRun() override; // ends the package run and the downloads

    // Ends the package run (and every process running the package's file) and the check of
    // the resource files, lets the downloads go without waiting, and the status line stops:
    // the window closes or the program ends.
    void End();

    State GetState() const { return m_flow.GetState(); }
    const UpdateProgress& Progress() const { return m_progress; }
    const UpdateList& List() const { return m_list; }

    // The hidden Start button: both bars full, the game one second later.
    void OnStart();
    // Ends every process that runs the list's client package saved where the list puts it
    // (the run's own run of it ends, with all it started, when the unpacker is ended).
    void KillAutoUnPackProcess();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnTimer(UINT id);
    void FetchList();
    void OnDownloadFinished(const DownloadNotice* job);
    void OnListArrived();
    // Once the queue has stopped after the list came from a mirror: its signature from the
    // same place.
    void FetchSignature();
    void OnUpdateBegin(int kind);
    void OnDownloadProgress(int percent, const DownloadNotice* job);
    void OnAllDone(int kind);
    void StartUnpack(const QString& packagePath);
    void OnUnpackFinished();
    void RecordInstall();
    // The resource files' digests, worked out on a thread of their own (from the digest
    // record unless every file is to be verified); then the resources or the game.
    void CheckResources(bool afterUnpack);
    void OnCheckTick();
    void OnCheckFinished();
    void WriteRecord();
    // False, with the run failed, when the list cannot be used.
    bool ReadList(const DownloadedList& downloaded);
    void FailUnreadable(const ReadError& error);
    // An empty box for each time the install record's key could not be opened.
    void ShowUnopenedKeys();
    // The failure box through the view, then (after a failed download) the queue stopped.
    void Fail(const QString& text, const QString& caption, bool downloadFailed);
    void EndUnpacker();
    void Show(UpdateViewEvent::What what, int value = 0, const QString& text = {});

    AppDatas& m_store;
    View m_view;
    UpdateList m_list;
    UpdatePlan m_plan{m_list, m_store};
    UpdateFlow m_flow;
    ListTrust m_trust{m_store};
    UpdateProgress m_progress;
    std::unique_ptr<DownloadManager> m_pDownload;
    std::unique_ptr<UncompressManager> m_pUncompress;
    std::mutex m_unpackLock;
    std::optional<UnpackResult> m_unpackResult; // set by the unpacker's thread
    QString m_packagePath;
    std::unique_ptr<CheckThread> m_check;
    bool m_bCheckAfterUnpack = false;
    bool m_bCheckShown = false;
    int m_nCheckTicks = 0;
    std::int64_t m_nHashedLast = 0;
    TransferRate m_hashRate;
    bool m_bPlacedAny = false; // a resource took its place: the record is written as the game starts
    bool m_bEnding = false;
};
