// The desktop's own dialogs: whose window a message box belongs to, also right after a
// file dialog, worked through the real QFileDialog and QMessageBox.
#include "platform/uiservices.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs `work` on the modal dialog that opens next, once the event loop has it in front.
void onNextModal(std::function<void(QWidget *)> work) {
    QTimer::singleShot(0, qApp, [work] {
        QWidget *modal = QApplication::activeModalWidget();
        work(modal);
    });
}

// The window a message box raised now belongs to; the box is answered with Enter's button.
QWidget *ownerOfNextMessage(platform::DesktopUi &ui, QWidget *owner = nullptr) {
    QWidget *parent = nullptr;
    bool seen = false;
    onNextModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        EXPECT_NE(box, nullptr);
        if (!box)
            return;
        seen = true;
        parent = box->parentWidget();
        box->defaultButton()->click();
    });
    ui.message(QStringLiteral("text"), QStringLiteral("title"), platform::MessageIcon::Information,
               platform::MessageButtons::Ok, owner, 1);
    EXPECT_TRUE(seen);
    return parent;
}

// A file dialog opened and cancelled by the operator, with another window of the program
// made active meanwhile (as a desktop may do when the dialog goes).
void cancelFileDialog(platform::DesktopUi &ui, QWidget *activatedMeanwhile, QWidget **dialogParent) {
    onNextModal([=](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return;
        *dialogParent = dialog->parentWidget();
        if (activatedMeanwhile)
            QApplication::setActiveWindow(activatedMeanwhile);
        dialog->reject();
    });
    platform::FileDialogRequest request;
    request.title = QStringLiteral("Open");
    request.filters = {{QStringLiteral("All files (*.*)"), QStringLiteral("*.*")}};
    EXPECT_TRUE(ui.chooseFiles(request).files.isEmpty());
}

} // namespace

TEST(MessageOwner, AMessageAfterAFileDialogBelongsToTheWindowThatRaisedBoth) {
    platform::DesktopUi ui;
    QWidget main;
    main.setWindowTitle(QStringLiteral("main"));
    main.show();
    QWidget other; // another window of the program, such as the polling monitor
    other.show();

    // A modal window of the program raises a file dialog, then a message.
    QDialog window(&main);
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
    QApplication::setActiveWindow(&window);
    QWidget *dialogParent = nullptr;
    cancelFileDialog(ui, &other, &dialogParent);
    EXPECT_EQ(dialogParent, &window);
    EXPECT_EQ(ownerOfNextMessage(ui), &window);
    window.hide();

    // The main window does the same, and the active window is gone meanwhile.
    QApplication::setActiveWindow(&main);
    cancelFileDialog(ui, nullptr, &dialogParent);
    EXPECT_EQ(dialogParent, &main);
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(ownerOfNextMessage(ui), &main);

    // A named owner always wins, as its window.
    QPushButton button(&other);
    EXPECT_EQ(ownerOfNextMessage(ui, &button), &other);
}
