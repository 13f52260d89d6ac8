/*
 * Makes the first process the holder of a named shared block and turns a later one into a
 * messenger. Start opens the block and branches on the role: the creator sets a timer whose ticks
 * PollLink expects, the others post a close to the host. m_block keeps the mapping between ticks,
 * and the message layout is left to the LinkMessage functions.
 */
#include "login/InstanceLink.h"

#include "app/Trace.h"
#include "framework/MessageBox.h"
#include "framework/MessageTarget.h"
#include "login/LinkMessage.h"
#include "platform/SharedBlock.h"
#include "util/SplitString.h"

InstanceLink::InstanceLink() : m_strName(QStringLiteral("Launcher Share")) {}

InstanceLink::~InstanceLink() { Clear(); }

unsigned char* InstanceLink::View() const { return m_block ? m_block->Data() : nullptr; }

LinkRole InstanceLink::OpenOrCreateLink()
{
    platform::SharedBlockStatus status = platform::SharedBlockStatus::CreateFailed;
    m_block = platform::SharedBlock::Open(m_strName.toStdU16String(), kBlockSize, status);
    switch (status) {
    case platform::SharedBlockStatus::Created: return Created;
    case platform::SharedBlockStatus::Opened: return Opened;
    case platform::SharedBlockStatus::CreateFailed:
        ShowMessageBox(QStringLiteral("file mapping failed!"), QStringLiteral("Error"), MbOk);
        return CreateFailed;
    // Leaves the switch for the box below it, so this status also ends in a role.
    case platform::SharedBlockStatus::ViewFailed: break;
    }
    ShowMessageBox(QStringLiteral("view mapping failed"), QString(), MbOk);
    return ViewFailed;
}

bool InstanceLink::Start(CMessageTarget& host)
{
    const LinkRole role = OpenOrCreateLink();
    if (role == Created) {
        host.SetTimer(kPollTimer, kPollPeriodMs);
        return true;
    }
    if (role == Opened) {
        WriteLinkMessage(m_block->Data(), m_block->Size(), QStringLiteral("Event=Show|Params=;"));
        TraceText(QStringLiteral("关闭exe"));
    }
    host.PostMessage(WM_CLOSE);
    return false;
}

void InstanceLink::PollLink(UINT timerId, const std::function<void()>& onShow)
{
    // A tick that still arrives after Clear finds no block and is ignored.
    if (timerId != kPollTimer || !m_block)
        return;
    const QString message = ReadLinkMessage(m_block->Data(), m_block->Size());
    if (message.isEmpty())
        return;
    for (const QString& item : SplitString(message, QStringLiteral(";"))) {
        // An empty piece, should the split give one after the closing ";", parses to an empty
        // event and is passed over.
        if (ParseLinkItem(item).event == QLatin1String("Show") && onShow)
            onShow();
    }
    ClearLinkMessage(m_block->Data(), m_block->Size());
}

void InstanceLink::Clear() { m_block.reset(); }
