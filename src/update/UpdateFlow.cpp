/*
 * Turns download notices, phase starts and the package's end into decisions for the caller, and
 * builds the failure texts. JobFinished reads and moves m_state, BeginPhase and AllDone only read
 * it, and the static methods work from their arguments alone.
 */
#include "update/UpdateFlow.h"

#include <QCoreApplication>

#include "update/DownloadJob.h"
#include "update/DownloadTask.h"
#include "update/UncompressManager.h"
#include "update/UpdatePlan.h"
#include "util/JoinPath.h"
#include "util/Folders.h"

void UpdateFlow::Enter(State state)
{
    // A failed run ignores the call, so callers need not ask HasFailed first.
    if (m_state != State::Failed)
        m_state = state;
}

UpdateFlow::Finished UpdateFlow::JobFinished(int kind, int state)
{
    if (HasFailed())
        return Finished::Nothing; // the program is ending; one box is enough
    // This comes before the kind is looked at, so one failed resource file fails the run just as
    // the list or the client does.
    if (state != JOB_DONE) {
        Fail();
        return Finished::Failure;
    }
    if (kind == JOB_UPDATE_LIST) {
        // The run must have entered List before this notice comes; in Opening the list would be
        // ignored too.
        if (m_state != State::List)
            return Finished::Nothing; // a second list (a repeat) changes nothing
        m_state = State::Signature;
        return Finished::ListArrived;
    }
    return kind == JOB_CLIENT ? Finished::ClientArrived : Finished::Nothing;
}

UpdateFlow::Next UpdateFlow::NextPhase(UpdatePlan& plan)
{
    // Resource save paths may lie under %InstallPath%, which is empty before the first install, so
    // the client has to go first.
    if (plan.NeedUpdateClient())
        return Next::Client;
    if (plan.NeedUpdateResources())
        return Next::Resources;
    return Next::Start;
}

UpdateFlow::Begin UpdateFlow::BeginPhase(int kind, bool planEmpty) const
{
    if ((kind != JOB_CLIENT && kind != JOB_RESOURCE) || HasFailed())
        return Begin::Ignore;
    return planEmpty ? Begin::Start : Begin::Queue;
}

// The end of the client phase gives false: its package must still be run, and resources may
// follow.
bool UpdateFlow::AllDone(int kind) const { return kind == JOB_RESOURCE && !HasFailed(); }

UpdateFlow::Unpacked UpdateFlow::UnpackEnded(const UnpackResult& result, const QString& gameExe)
{
    switch (result.outcome) {
    case UnpackResult::DigestMismatch:
        return Unpacked::DigestFailure;
    case UnpackResult::NotStarted:
        return Unpacked::StartFailure;
    case UnpackResult::Exited:
        break;
    }
    // A package that ends well but leaves no game behind has not installed it either.
    return result.Succeeded() && FileExists(gameExe) ? Unpacked::Installed : Unpacked::UnpackFailure;
}

QString UpdateFlow::DownloadFailedText(const QString& url)
{
    return QCoreApplication::translate("UpdateFlow", "下载失败! \nFile: %1").arg(BaseName(url));
}

QString UpdateFlow::StartFailedText(const QString& commandLine, int error)
{
    return QCoreApplication::translate("UpdateFlow", "启动进程失败! 进程名称: %1 错误代码: %2")
        .arg(commandLine)
        .arg(error);
}

QString UpdateFlow::UnpackFailedText(const UnpackResult& result)
{
    // A package ended by a signal shows 128 + the signal, as a shell reports it.
    const int code = result.exit.signaled ? 128 + result.exit.code : result.exit.code;
    // For example, signal 9 shows as 137, and a plain exit with status 3 shows as 3.
    return QCoreApplication::translate("UpdateFlow", "解压失败! 错误代码: %1").arg(code);
}
