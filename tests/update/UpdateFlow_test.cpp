// What the update window's notices lead to, without a window.
#include <gtest/gtest.h>

#include <QDir>

#include "app/AppDatas.h"
#include "support/TestEnv.h"
#include "update/DownloadJob.h"
#include "update/DownloadTask.h"
#include "update/UncompressManager.h"
#include "update/UpdateFlow.h"
#include "update/UpdatePlan.h"

using Finished = UpdateFlow::Finished;
using Begin = UpdateFlow::Begin;

using State = UpdateFlow::State;

// Follows one run from the list to the client. JobFinished itself moves the state from List to
// Signature when the list arrives, and that is what makes a second list count for nothing.
TEST(UpdateFlow, JobEndsLeadToTheirStepsAndTheListCountsOnce)
{
    UpdateFlow flow;
    EXPECT_EQ(flow.JobFinished(JOB_UPDATE_LIST, JOB_DONE), Finished::Nothing) << "no list was asked for";
    flow.Enter(State::List);
    // The end of a single resource job leads to no step; the resources are finished through
    // AllDone.
    EXPECT_EQ(flow.JobFinished(JOB_RESOURCE, JOB_DONE), Finished::Nothing);
    EXPECT_EQ(flow.JobFinished(JOB_UPDATE_LIST, JOB_DONE), Finished::ListArrived);
    EXPECT_EQ(flow.GetState(), State::Signature);
    EXPECT_EQ(flow.JobFinished(JOB_UPDATE_LIST, JOB_DONE), Finished::Nothing) << "a second list is ignored";
    flow.Enter(State::Deciding);
    EXPECT_EQ(flow.JobFinished(JOB_UPDATE_LIST, JOB_DONE), Finished::Nothing);
    EXPECT_EQ(flow.JobFinished(JOB_CLIENT, JOB_DONE), Finished::ClientArrived);
    EXPECT_FALSE(flow.HasFailed());
}

// Failed is where every failure leaves the run, and no later step moves it on.
TEST(UpdateFlow, AFailedRunStaysFailed)
{
    // Each later state gets a fresh flow that has failed, so an Enter that gets through cannot
    // hide behind the one before.
    for (State later : {State::List, State::Client, State::Checking, State::Starting, State::Done}) {
        UpdateFlow flow;
        flow.Enter(State::Resources);
        flow.Fail();
        flow.Enter(later);
        EXPECT_EQ(flow.GetState(), State::Failed) << static_cast<int>(later);
    }
}

TEST(UpdateFlow, AFailureOfAnyKindEndsTheRunAndNothingLaterStartsTheGame)
{
    for (int kind : {JOB_UPDATE_LIST, JOB_CLIENT, JOB_RESOURCE}) {
        UpdateFlow flow;
        flow.Enter(State::List);
        // True before the failure, so the false further down is owed to the failure and not to the
        // state the run was in.
        EXPECT_TRUE(flow.AllDone(JOB_RESOURCE));
        // A failed job of whatever kind gives Failure once. Later failures give Nothing, so the
        // user sees a single message.
        EXPECT_EQ(flow.JobFinished(kind, JOB_FAILED), Finished::Failure) << kind;
        EXPECT_EQ(flow.GetState(), State::Failed);
        EXPECT_EQ(flow.JobFinished(JOB_RESOURCE, JOB_FAILED), Finished::Nothing) << "one box is enough";
        EXPECT_EQ(flow.JobFinished(JOB_UPDATE_LIST, JOB_DONE), Finished::Nothing);
        EXPECT_EQ(flow.JobFinished(JOB_CLIENT, JOB_DONE), Finished::Nothing);
        EXPECT_FALSE(flow.AllDone(JOB_RESOURCE)) << "a late all-done does not start the game";
        EXPECT_EQ(flow.BeginPhase(JOB_RESOURCE, false), Begin::Ignore);
        EXPECT_EQ(flow.BeginPhase(JOB_RESOURCE, true), Begin::Ignore);
    }
}

TEST(UpdateFlow, PhasesAndAllDoneByKind)
{
    UpdateFlow flow;
    EXPECT_EQ(flow.BeginPhase(JOB_CLIENT, false), Begin::Queue);
    EXPECT_EQ(flow.BeginPhase(JOB_RESOURCE, false), Begin::Queue);
    // The second argument says that the plan has turned out empty: with nothing to queue for the
    // resources, the flow goes straight on to the start.
    EXPECT_EQ(flow.BeginPhase(JOB_RESOURCE, true), Begin::Start)
        << "a plan that became empty starts the game";
    for (int kind : {0, 1, 4, -1})
        EXPECT_EQ(flow.BeginPhase(kind, false), Begin::Ignore) << kind;
    EXPECT_TRUE(flow.AllDone(JOB_RESOURCE));
    // AllDone means the start of the game, so it holds for the resource kind alone.
    for (int kind : {0, 2, 4})
        EXPECT_FALSE(flow.AllDone(kind)) << kind;
}

TEST(UpdateFlow, NextPhaseAsksForTheClientFirst)
{
    IsolatedEnv env;
    AppDatas store;
    UpdateList list;
    list.url = QStringLiteral("http://op/");
    list.client =
        UpdateFile{QStringLiteral("setup.sh"), 10, QStringLiteral("0123456789abcdef0123456789abcdef"),
                   env.Path(QStringLiteral("Game/"))};
    const QString res = env.WriteFile(QStringLiteral("res/a.pak"), "a");
    list.packs.append(ResourcePack{
        QStringLiteral("p"),
        {UpdateFile{QStringLiteral("a.pak"), 1, QStringLiteral("0cc175b9c0f1b6a831c399e269772661"), res}}});
    // The plan is made before the store and the list get their later values, and the steps below
    // count on it seeing those changes.
    UpdatePlan plan(list, store);
    // With "0" for both path and digest no client counts as installed, so the client is asked for
    // although a.pak is already right.
    store.SetInstallPath(QStringLiteral("0"));
    store.SetMD5(QStringLiteral("0"));
    EXPECT_EQ(UpdateFlow::NextPhase(plan), UpdateFlow::Next::Client);

    // Now the executable exists and the stored digest equals the listed one, so the client drops
    // out and only the resources are left to decide.
    store.SetInstallPath(env.WriteFile(QStringLiteral("Game/game.bin"), "x"));
    store.SetMD5(list.client.md5);
    EXPECT_EQ(UpdateFlow::NextPhase(plan), UpdateFlow::Next::Start) << "a.pak has the listed digest";

    list.packs[0].files[0].md5 = QStringLiteral("ffffffffffffffffffffffffffffffff");
    // Needed after the list has changed: the decision about the resources from the call before has
    // to go, so that a.pak is compared with its new digest.
    plan.ForgetResourcePlan();
    EXPECT_EQ(UpdateFlow::NextPhase(plan), UpdateFlow::Next::Resources);
}

// A package counts as installed only when it ended well and the game's executable is
// there afterwards.
TEST(UpdateFlow, PackageEndsAndTheirBoxes)
{
    IsolatedEnv env;
    const QString exe = env.WriteFile(QStringLiteral("Game/game.bin"), "game");
    const QString missing = env.Path(QStringLiteral("Game/missing.bin"));
    // A folder with the executable's name: the path exists, yet it must not count as an installed
    // game.
    QDir().mkpath(env.Path(QStringLiteral("Game/folder.bin")));
    using U = UpdateFlow::Unpacked;
    // A result holds the outcome, then whether a signal ended the package and its code, then the
    // system's error number. An end by signal 9 is shown as 137, which is 128 + 9 as shells give
    // it. A status of 0 is still a failure when the executable is missing, and the text then shows
    // 0.
    struct Case {
        UnpackResult result;
        QString gameExe;
        U expected;
        const char* text;
    } cases[] = {
        {{UnpackResult::Exited, {false, 0}, 0}, exe, U::Installed, ""},
        {{UnpackResult::Exited, {false, 0}, 0}, missing, U::UnpackFailure, "解压失败! 错误代码: 0"},
        {{UnpackResult::Exited, {false, 0}, 0}, env.Path(QStringLiteral("Game/folder.bin")), U::UnpackFailure,
         "解压失败! 错误代码: 0"},
        {{UnpackResult::Exited, {false, 3}, 0}, exe, U::UnpackFailure, "解压失败! 错误代码: 3"},
        {{UnpackResult::Exited, {true, 9}, 0}, exe, U::UnpackFailure, "解压失败! 错误代码: 137"},
        {{UnpackResult::DigestMismatch, {}, 0}, exe, U::DigestFailure, ""},
        {{UnpackResult::NotStarted, {}, 8}, missing, U::StartFailure, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateFlow::UnpackEnded(c.result, c.gameExe), c.expected) << c.text;
        // The other outcomes have no text in the table, so the text is compared only for this one.
        if (c.expected == U::UnpackFailure) {
            EXPECT_EQ(UpdateFlow::UnpackFailedText(c.result), QString::fromUtf8(c.text));
        }
    }
    // Only the part after the last slash is shown. An empty address leaves the name blank but
    // keeps the rest of the text.
    EXPECT_EQ(UpdateFlow::DownloadFailedText(QStringLiteral("http://op/game/pkg/setup_1.exe")),
              QStringLiteral("下载失败! \nFile: setup_1.exe"));
    EXPECT_EQ(UpdateFlow::DownloadFailedText(QString()), QStringLiteral("下载失败! \nFile: "));
    // Here the whole path is shown, together with the system's error number.
    EXPECT_EQ(UpdateFlow::StartFailedText(QStringLiteral("/g/setup.exe"), 8),
              QStringLiteral("启动进程失败! 进程名称: /g/setup.exe 错误代码: 8"));
}
