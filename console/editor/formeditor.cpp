#include "editor/formeditor.h"
#include "automation/procx.h"

#include "common/numbers.h"
#include "common/safefile.h"
#include "state/consolestate.h"
#include "widgets/keyfilter.h"
#include "state/pcfiles.h"
#include "widgets/pickers.h"
#include "rules/replyrender.h"
#include "linklibs/binding.h"
#include "session/session.h"
#include "platform/desktop.h"
#include "platform/uiservices.h"
#include "ui_formeditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <algorithm>
#include <array>

namespace console {

namespace {

// The editor holds terminal files, a few kilobytes; a PC file larger than this is none.
constexpr size_t kPcFileLimit = 4 * 1024 * 1024;

// Ctrl+Backspace types DEL in the editor, as it did in the original text box; every other
// key types what it types everywhere in the console.
int editorCode(const QKeyEvent &key) {
    const Qt::KeyboardModifiers mods = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods == Qt::ControlModifier && key.key() == Qt::Key_Backspace)
        return 127;
    return typedCode(&key);
}

long numberOf(const QString &text) {
    return common::readWholeNumber(text.toLatin1().toStdString());
}

} // namespace

CaretPlace CaretPosition(const QPlainTextEdit &box) {
    // Without wrapping every line of the box is one block.
    const QTextCursor caret = box.textCursor();
    return {caret.positionInBlock(), caret.blockNumber() + 1};
}

namespace {
// A line's end, kept as the block's state: a PC file's lines may end in LF alone. A line
// the operator makes takes the end its document's lines have (the document's property).
constexpr int kEndsInLineFeed = 1;
constexpr int kEndsInCrLf = 0;
constexpr const char *kNewLineEnd = "moxtrelNewLineEnd";

bool newLinesEndInLineFeed(const QTextDocument &document) {
    return document.property(kNewLineEnd).toInt() == kEndsInLineFeed;
}

bool endsInLineFeed(const QTextBlock &block) {
    const int state = block.userState();
    if (state == kEndsInLineFeed || state == kEndsInCrLf)
        return state == kEndsInLineFeed;
    return newLinesEndInLineFeed(*block.document());
}

// The editor's text for file bytes. CR LF ends a line; with `ends`, LF alone ends one too
// and each line's end is added to it, else a lone LF stays a character of its line, as a
// lone CR always does.
QString decoded(const QByteArray &bytes, std::vector<int> *ends) {
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
            text += QLatin1Char('\n');
            if (ends)
                ends->push_back(kEndsInCrLf);
            ++i;
        } else if (c == '\n' && ends) {
            text += QLatin1Char('\n');
            ends->push_back(kEndsInLineFeed);
        } else if (c == '\r') {
            text += kLoneCarriageReturn;
        } else if (c == '\n') {
            text += kLoneLineFeed;
        } else {
            text += QChar(static_cast<unsigned char>(c));
        }
    }
    return text;
}

QByteArray bytesOf(const QPlainTextEdit &box, bool terminal) {
    QString text;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        text += block.text();
        if (block.next().isValid())
            text += !terminal && endsInLineFeed(block) ? QStringLiteral("\n") : QStringLiteral("\r\n");
    }
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    text.replace(kLoneCarriageReturn, QLatin1Char('\r'));
    text.replace(kLoneLineFeed, QLatin1Char('\n'));
    return text.toLatin1();
}
} // namespace

QString editorText(const QByteArray &bytes) { return decoded(bytes, nullptr); }

QByteArray editorBytes(const QPlainTextEdit &box) { return bytesOf(box, false); }

QByteArray terminalBytes(const QPlainTextEdit &box) { return bytesOf(box, true); }

QByteArray lineEndOf(const QPlainTextEdit &box) {
    return newLinesEndInLineFeed(*box.document()) ? QByteArray("\n") : QByteArray("\r\n");
}

void showPcFile(QPlainTextEdit &box, const QByteArray &bytes) {
    // Lines end in CR LF or in LF alone; a lone CR stays a character of its line.
    std::vector<int> ends;
    box.setPlainText(decoded(bytes, &ends));
    box.document()->setProperty(kNewLineEnd, ends.empty() ? kEndsInCrLf : ends.front());
    QTextBlock block = box.document()->begin();
    for (int end : ends) {
        block.setUserState(end);
        block = block.next();
    }
}

void showTerminalFile(QPlainTextEdit &box, const QByteArray &bytes) {
    box.setPlainText(editorText(bytes));
    box.document()->setProperty(kNewLineEnd, kEndsInCrLf);
}

bool isEditorFileName(const QString &name) {
    return !name.isEmpty() && name.size() <= 8 && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QStringLiteral("..")) && !name.contains(QChar(0));
}

FormEditor::FormEditor(ConsoleState &state, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::FormEditor>()),
      temporaryFolder_("moxtrel-editor-") {
    session_ = state.session;
    ui->setupUi(this);

    QPalette colours = ui->EditText->palette();
    colours.setColor(QPalette::Text, QColor(0x00, 0x00, 0xFF));
    ui->EditText->setPalette(colours);
    ui->EditText->installEventFilter(this);
    ui->EditText->viewport()->installEventFilter(this);
    ui->txtProcName->setFont(QFont(QStringLiteral("Courier New")));
    const QStyle::StandardPixmap pictures[4] = {QStyle::SP_FileIcon, QStyle::SP_DialogOpenButton,
                                                QStyle::SP_DialogSaveButton, QStyle::SP_ArrowUp};
    const std::array<QPushButton *, 4> buttons = {ui->Cmd_0, ui->Cmd_1, ui->Cmd_2, ui->Cmd_3};
    for (int i = 0; i < 4; ++i) {
        buttons[static_cast<size_t>(i)]->setIcon(style()->standardIcon(pictures[i]));
        connect(buttons[static_cast<size_t>(i)], &QPushButton::clicked, this, [this, i] { CmdClick(i); });
    }
    ui->vscReclen->setFixedHeight(ui->txtRecLen->sizeHint().height());

    connect(ui->EditText, &QPlainTextEdit::textChanged, this, &FormEditor::showCaret);
    connect(ui->txtRecLen, &QLineEdit::textChanged, this, &FormEditor::txtRecLenChange);
    connect(ui->vscReclen, &QScrollBar::valueChanged, this, &FormEditor::vscReclenChange);
    connect(ui->chkPacked, &QCheckBox::toggled, this, &FormEditor::chkPackedClick);

    // The window's load.
    setCursor(Qt::ArrowCursor);
    EditorPacked = 0;
    EditorRecLen = 0;
    if (!state.EditorText.isEmpty()) {
        ui->EditText->setEnabled(true);
        showTerminalFile(*ui->EditText, state.EditorText);
        ui->txtProcName->setText(state.EditorFileName);
        state.EditorText.clear();
    }
    ui->EditText->setFont(platform::fixedFont());
    savedText_ = editorBytes(*ui->EditText);
}

void FormEditor::setPartialText(bool partial) {
    partial_ = partial;
    ui->EditText->setReadOnly(partial);
    ui->Cmd_2->setEnabled(!partial);
    ui->Cmd_3->setEnabled(!partial);
}

bool FormEditor::mayLoseChanges(const QString &question) {
    const QByteArray text = editorBytes(*ui->EditText);
    if (partial_ || text.isEmpty() || text == savedText_)
        return true;
    // No is the default: Enter on the question keeps the work.
    return platform::ui().message(question, QStringLiteral("Confirmation"), platform::MessageIcon::Exclamation,
                                  platform::MessageButtons::YesNo, this, 2) == platform::MessageAnswer::Yes;
}

void FormEditor::reject() {
    if (mayLoseChanges(QStringLiteral("The text has changes that are not saved. Close the editor and lose them ?")))
        QDialog::reject();
}

FormEditor::~FormEditor() = default;

void FormEditor::showCaret() {
    const CaretPlace caret = CaretPosition(*ui->EditText);
    ui->txtStatus->setText(QStringLiteral("Col: %1, Row: %2")
                           .arg(caret.column, 3, 10, QLatin1Char('0'))
                           .arg(caret.row, 3, 10, QLatin1Char('0')));
}

bool FormEditor::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ui->EditText->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease)
            showCaret();
        return QDialog::eventFilter(watched, event);
    }
    if (watched != ui->EditText)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Ctrl+letters are characters here, not shortcuts, except the desktop's editing keys.
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEditingShortcut(key))
            break;
        if (IsLiteralControlCode(editorCode(*key)) && key->key() != Qt::Key_Tab) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isEditingShortcut(key))
            break; // copy, paste, cut, select all and undo, as the text box does them
        const int code = editorCode(*key);
        if (IsLiteralControlCode(code)) {
            // Code 10 (Ctrl+J) is a character like the others, not a line break.
            ui->EditText->textCursor().insertText(QString(code == 10 ? kLoneLineFeed : QChar(code)));
            return true;
        }
        if (code == 13 && key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
            ui->EditText->textCursor().insertBlock(); // Ctrl+M breaks the line as Enter does
            return true;
        }
        if (code == 8 && key->key() != Qt::Key_Backspace) {
            ui->EditText->textCursor().deletePreviousChar(); // Ctrl+H as Backspace
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        showCaret();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void FormEditor::keyPressEvent(QKeyEvent *event) {
    // Esc does not close the editor: closing would drop the text without a question.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FormEditor::txtRecLenChange() {
    if (numberOf(ui->txtRecLen->text()) > 120)
        ui->txtRecLen->setText(QStringLiteral("120"));
}

void FormEditor::vscReclenChange() {
    ui->txtRecLen->setText(QString::number(120 - ui->vscReclen->value()));
}

void FormEditor::chkPackedClick() {
    if (numberOf(ui->txtRecLen->text()) == 0)
        platform::ui().message(QStringLiteral("File packed with record length = 0 not allowed !"), QString(),
                               platform::MessageIcon::Critical, platform::MessageButtons::Ok, this);
    EditorPacked = ui->chkPacked->isChecked() ? 1 : 0;
}

void FormEditor::CmdClick(int index) {
    switch (index) {
    case 0:
        newFile();
        break;
    case 1:
        openFromPc();
        break;
    case 2:
        saveToPc();
        break;
    case 3:
        saveToTerminal();
        break;
    default:
        break;
    }
}

void FormEditor::newFile() {
    ui->EditText->setEnabled(true);
    // No is the default: Enter on the question keeps the work.
    const auto answer = platform::ui().message(
        QStringLiteral("Do you want erase all your work ?"), QStringLiteral("Confirmation"),
        platform::MessageIcon::Exclamation, platform::MessageButtons::YesNo, this, 2);
    if (answer != platform::MessageAnswer::Yes)
        return;
    ui->EditText->clear();
    ui->txtProcName->clear();
    setPartialText(false);
}

void FormEditor::openFromPc() {
    if (!mayLoseChanges(QStringLiteral("The text has changes that are not saved. Open a PC file and lose them ?")))
        return;
    ComDlg dialog;
    dialog.DialogTitle = QStringLiteral("Open File from PC");
    dialog.setFilter(
        QStringLiteral("Proc files (PROC_*.*)|PROC_*.*,Txt files (*.txt)|*.txt,All files (*.*)|*.*"));
    dialog.setAllowMultiSelect(false);
    if (!dialog.ShowOpen() || dialog.FileName.isEmpty())
        return;
    // Like every outside file: a regular file of a bounded size, never a FIFO or device
    // that would hang the window.
    std::string why;
    const auto bytes = common::readRegularFile(QFile::encodeName(dialog.FileName).toStdString(), kPcFileLimit, &why);
    if (!bytes) {
        platform::ui().message(QStringLiteral("Cannot read the file ") + dialog.FileName + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(why.c_str()),
                               QStringLiteral("Open File from PC"), platform::MessageIcon::Critical,
                               platform::MessageButtons::Ok, this);
        return;
    }
    showPcFile(*ui->EditText, QByteArray::fromStdString(*bytes));
    setPartialText(false);
    savedText_ = editorBytes(*ui->EditText); // the PC file holds it
    // The terminal file that was open is not this one: Save to Terminal writes the name the
    // PC file gives, or asks for one, and never writes the PC file over the old name.
    // A name of printable ASCII only: no blank, nothing the 8-bit text would change.
    const QString pcName = QFileInfo(dialog.FileName).fileName();
    const QString name = QString::fromLatin1(automation::terminalNameFor(pcName.toLatin1().toStdString()).c_str());
    const bool plain = QString::fromLatin1(pcName.toLatin1()) == pcName &&
                       std::all_of(name.begin(), name.end(), [](QChar c) { return c > ' ' && c < QChar(0x7F); });
    ui->txtProcName->setText(plain && isEditorFileName(name) ? name : QString());
}

void FormEditor::saveToPc() {
    ComDlg dialog;
    dialog.DialogTitle = QStringLiteral("Save File to PC");
    dialog.setFilter(QStringLiteral("All files (*.*)|*.*"));
    dialog.setAllowMultiSelect(false);
    if (!dialog.ShowSave() || dialog.FileName.isEmpty())
        return;
    // Each line keeps the end it came with, the one added too.
    const QByteArray text = editorBytes(*ui->EditText);
    const QByteArray bytes = text + lineEndOf(*ui->EditText);
    const common::FileResult saved = common::replaceFile(QFile::encodeName(dialog.FileName).toStdString(),
                                                         bytes.toStdString(), common::LinkPolicy::Follow);
    if (!saved) {
        platform::ui().message(QStringLiteral("Cannot write the file ") + dialog.FileName + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(saved.error.c_str()),
                               QStringLiteral("Save Dialog"), platform::MessageIcon::Critical,
                               platform::MessageButtons::Ok, this);
        return;
    }
    savedText_ = text;
    platform::ui().message(QStringLiteral("File just saved.") +
                               (saved.linksLeft ? QStringLiteral("\n") + linksLeftNote(dialog.FileName) : QString()),
                           QStringLiteral("Save Dialog"), platform::MessageIcon::Information,
                           platform::MessageButtons::Ok, this);
}

void FormEditor::saveToTerminal() {
    const QString name = ui->txtProcName->text();
    if (!isEditorFileName(name)) {
        platform::ui().message(QStringLiteral("Filename error:"), QString(), platform::MessageIcon::None,
                               platform::MessageButtons::Ok, this);
        return;
    }
    bool isNumber = false;
    const int recLen = ui->txtRecLen->text().trimmed().toInt(&isNumber);
    if (!isNumber) {
        platform::ui().message(QStringLiteral("Record length error: a number from 0 to 120 is needed."),
                               QString(), platform::MessageIcon::Critical, platform::MessageButtons::Ok,
                               this);
        return;
    }
    EditorRecLen = static_cast<int16_t>(recLen);
    // The terminal's files keep CR LF line ends, whatever ends the lines came with.
    const auto r = SendAsFile(name, terminalBytes(*ui->EditText));
    if (!r)
        return;
    if (*r < 0) {
        ui->txtStatus->setText(QStringLiteral("Status: %1  save failed!!").arg(*r));
        return;
    }
    savedText_ = editorBytes(*ui->EditText);
    ui->txtStatus->setText(QStringLiteral("Status: %1  record written!!").arg(*r));
}

std::optional<int32_t> FormEditor::SendAsFile(const QString &name, const QByteArray &text) {
    if (!temporaryFolder_ || !isEditorFileName(name)) {
        platform::ui().message(QStringLiteral("Cannot create the temporary file for ") + name, QString(),
                               platform::MessageIcon::Critical, platform::MessageButtons::Ok, this);
        return std::nullopt;
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(temporaryFolder_.path())) + QLatin1Char('/') + name;
    // Written whole or not at all, a failing flush or close included; nothing stays on a failure.
    const common::FileResult written =
        common::replaceFile(QFile::encodeName(path).toStdString(), text.toStdString(), common::LinkPolicy::Refuse);
    if (!written) {
        platform::ui().message(QStringLiteral("Cannot write the temporary file ") + path + QStringLiteral(": ") +
                                   QString::fromLocal8Bit(written.error.c_str()),
                               QString(), platform::MessageIcon::Critical, platform::MessageButtons::Ok, this);
        return std::nullopt;
    }
    platform::BusyCursor busy;
    const int32_t r =
        session_->sendFile(QFile::encodeName(path).toStdString(), name.toLatin1().toStdString(), EditorPacked, EditorRecLen)
            .result;
    QFile::remove(path);
    return r;
}

} // namespace console
