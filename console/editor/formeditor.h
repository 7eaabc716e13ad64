// FormEditor ("ProcEditor V0.3a"): edits the text of a terminal file and writes it back to
// the terminal as a file, or to and from a PC file.
//
// The text box holds 8-bit text: control characters typed with Ctrl go into the text itself
// (Enter and Backspace keep their editing meaning; Ctrl+J is code 10, a lone line feed).
// Line breaks go to the terminal as CR LF and back to a PC file as each line came; the text
// sent ends where the box ends, a PC file gets one line end more. Esc does not close the window; closing it with changed text asks. The file sent is written
// into a temporary folder private to this window and deleted right after the transfer, and
// its name must be a plain terminal file name, so it can never replace another file.
#pragma once

#include "common/safefile.h"

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>

class QPlainTextEdit;

namespace Ui {
class FormEditor;
}
namespace session {
class Session;
}

namespace console {

struct ConsoleState;

// Caret of a text box: column from 0 within its line, row from 1.
struct CaretPlace {
    int column = 0;
    int row = 1;
};
CaretPlace CaretPosition(const QPlainTextEdit &box);

// A CR LF pair is a line break of the box; a lone CR or LF is a character of its line,
// shown as its control picture, so every byte the operator does not touch goes back as it
// came (as the original text box kept them).
inline constexpr QChar kLoneCarriageReturn = QChar(0x240D);
inline constexpr QChar kLoneLineFeed = QChar(0x240A);
QString editorText(const QByteArray &bytes);

// The box's text as its file held it: Latin-1, each line break as the line came (CR LF, or
// LF alone for a line of a PC file that had it; a new line as its file's lines end).
QByteArray editorBytes(const QPlainTextEdit &box);
// The box's text as the terminal's files keep it: every line break CR LF.
QByteArray terminalBytes(const QPlainTextEdit &box);
// The line end the box's lines take: LF for a PC file whose lines end so, else CR LF.
QByteArray lineEndOf(const QPlainTextEdit &box);
// A terminal file's text into the box (editorText), or a PC file's, whose lines may end
// in CR LF or LF alone, each remembered for saving back.
void showTerminalFile(QPlainTextEdit &box, const QByteArray &bytes);
void showPcFile(QPlainTextEdit &box, const QByteArray &bytes);

// A terminal file name the editor may write: 1 to 8 characters, none that could lead the
// temporary file out of its folder (a separator, "..", a zero character).
bool isEditorFileName(const QString &name);

class FormEditor : public QDialog {
    Q_OBJECT
public:
    // Takes EditorText and EditorFileName from the state and empties EditorText.
    explicit FormEditor(ConsoleState &state, QWidget *parent = nullptr);
    ~FormEditor() override;

    void showCaret();
    void txtRecLenChange();
    void vscReclenChange();
    void chkPackedClick();
    void CmdClick(int index);

    // Writes text exactly into the private temporary file, sends it under name with the
    // packed flag and record length, deletes it; the SendFile code, or nothing (after a
    // message) when the temporary file cannot be written.
    std::optional<int32_t> SendAsFile(const QString &name, const QByteArray &text);

    int editorPacked() const { return EditorPacked; }
    int editorRecLen() const { return EditorRecLen; }

    // The text shown is only the first part of its file: it is shown read-only and can be
    // saved nowhere until New File or a PC file replaces it, so a cut file is never written.
    void setPartialText(bool partial);
    bool partialText() const { return partial_; }
    // Closing with text that was changed since it was loaded or saved asks first.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // True when the text holds no unsaved change, or the operator agrees to lose it.
    bool mayLoseChanges(const QString &question);
    void newFile();
    void openFromPc();
    void saveToPc();
    void saveToTerminal();

    std::unique_ptr<Ui::FormEditor> ui;
    int EditorPacked = 0;
    session::Session *session_ = nullptr; // the state's: the editor's sending goes through it
    int16_t EditorRecLen = 0;
    common::OwnTempFolder temporaryFolder_; // swept when a killed editor left it
    bool partial_ = false;
    QByteArray savedText_; // the text as last loaded or saved, to tell unsaved changes

};

} // namespace console
