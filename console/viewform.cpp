/*
 * Builds a dialog that holds one read-only text box filling the whole window. All the work happens
 * in the constructor, which cuts the bytes at the first zero and shows the rest once.
 */
#include "console/viewform.h"

#include "platform/desktop.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace console {

ViewForm::ViewForm(const QString &fileName, const QByteArray &text, QWidget *parent)
    : QDialog(parent), txtViewFile(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("ViewForm"));
    setWindowTitle(QStringLiteral("View File:") + fileName);
    txtViewFile->setObjectName(QStringLiteral("txtViewFile"));
    txtViewFile->setReadOnly(true);
    txtViewFile->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtViewFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtViewFile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtViewFile->setFont(platform::fixedFont());
    QPalette colours = txtViewFile->palette();
    colours.setColor(QPalette::Text, QColor(0x00, 0x00, 0xFF));
    colours.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    txtViewFile->setPalette(colours);
    // Without a zero byte indexOf gives -1 and the whole array is shown; the bytes "AB", zero,
    // "--" give 2 and show "AB". Latin-1 turns each byte into one character.
    const qsizetype zero = text.indexOf('\0');
    txtViewFile->setPlainText(QString::fromLatin1(zero < 0 ? text : text.left(zero)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txtViewFile);
    // A dialog with a parent opens centred over it; QDialog closes on Esc by itself.
    resize(600, 400);
}

} // namespace console
