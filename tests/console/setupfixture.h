// A main window on the simulated line, with helpers to work its set-up windows as an
// operator: open a window by its button, type into the control that has the focus.
#pragma once

#include "consolefixture.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

namespace testsupport {

class SetupFixture : public ConsoleFixture {
protected:
    // Loads a world for the run (before start-up).
    void world(const char *text) { ASSERT_EQ(ostrelsim_load_world_text(text), 0); }

    // Clicks a main-window button that opens a modal window and works it with `work`; a
    // button that opens no window fails the test.
    void openWith(const char *button, std::function<void(QDialog &)> work) {
        bool opened = false;
        scripted->onModal([work, &opened](QDialog &d) {
            opened = true;
            work(d);
            return d.result();
        });
        QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton);
        EXPECT_TRUE(opened) << button << " opened no window";
        if (!opened)
            scripted->forgetAnswers();
    }

    template <typename T> static T *in(QDialog &d, const char *name) {
        T *w = d.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void click(QDialog &d, const char *name) { QTest::mouseClick(in<QPushButton>(d, name), Qt::LeftButton); }
    static QString text(QDialog &d, const char *name) {
        if (auto *l = d.findChild<QLabel *>(QString::fromLatin1(name)))
            return l->text();
        return in<QLineEdit>(d, name)->text();
    }
    // Empties a text box with the keyboard and types into it.
    static void retype(QLineEdit *box, const QString &keys) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_End);
        for (qsizetype i = box->text().size(); i > 0; --i)
            QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, keys);
    }
    // With MOXTREL_TEST_PICTURES naming a folder, saves a picture of the window there, to be
    // looked at by a person (clipped or hidden controls).
    static void picture(QWidget &window, const char *name) {
        const QString folder = qEnvironmentVariable("MOXTREL_TEST_PICTURES");
        if (!folder.isEmpty())
            window.grab().save(folder + '/' + QString::fromLatin1(name) + ".png");
    }
    // Types each key into whichever control of the window has the focus at that moment.
    static void typeIntoFocus(QDialog &d, const QString &keys) {
        for (QChar c : keys)
            QTest::keyClicks(d.focusWidget(), QString(c));
    }
};

} // namespace testsupport
