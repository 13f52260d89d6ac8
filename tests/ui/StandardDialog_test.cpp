// The colour-keyed dialog's Enter and Esc: the parent window is closed first, then the dialog.
#include <string>
#include <vector>

#include <QTest>
#include <gtest/gtest.h>

#include "controls/CStandardDialog.h"
#include "framework/ui/CDialogBase.h"

namespace {

// Records each WM_CLOSE it receives, together with whether the dialog was still showing, and then
// lets the base class handle it. The test gives it a log and the dialog's address, presses a key
// in the dialog and reads the order of closing from the log. Writing before the base class acts
// matters, as the entry must describe the moment the message arrives.
class Parent : public CDialogBase {
public:
    explicit Parent(std::vector<std::string>& log) : m_log(log) {}
    const QDialog* child = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CLOSE)
            m_log.push_back(child && child->isVisible() ? "parent closed, dialog up" : "parent closed");
        return CDialogBase::WindowProc(message, wParam, lParam);
    }

private:
    std::vector<std::string>& m_log;
};

} // namespace

TEST(StandardDialog, EnterAndEscCloseTheParentFirstThenEndTheDialog)
{
    for (const auto& [key, result] :
         {std::pair{Qt::Key_Return, QDialog::Accepted}, std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
        std::vector<std::string> log;
        Parent parent(log);
        parent.show();
        CStandardDialog dialog(MakeColorRef(255, 0, 255), &parent);
        parent.child = &dialog;
        ASSERT_TRUE(dialog.Create());
        dialog.show();
        // Neither Accepted nor Rejected, so the result checked below must come from the key press.
        dialog.setResult(-1);

        QTest::keyClick(&dialog, key);
        // The whole log is compared, so a second close message would fail as well.
        EXPECT_EQ(log, std::vector<std::string>{"parent closed, dialog up"}) << key;
        EXPECT_FALSE(parent.isVisible());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), result);
    }
}
