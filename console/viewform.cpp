#include "console/viewform.h"

#include "platform/desktop.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace console {

ViewForm::ViewForm(const QString &fileName, const QByteArray &text, bool partial, QWidget *parent)
    : QDialog(parent), lblPartial(new QLabel(this)), txtViewFile(new QPlainTextEdit(this)) {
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
    const qsizetype zero = text.indexOf('\0');
    const QByteArray shown = zero < 0 ? text : text.left(zero);
    txtViewFile->setPlainText(QString::fromLatin1(shown));
    lblPartial->setObjectName(QStringLiteral("lblPartial"));
    lblPartial->setText(QStringLiteral("Only the first %1 bytes of %2 are shown: the file is larger than the view.")
                            .arg(shown.size())
                            .arg(fileName));
    lblPartial->setWordWrap(true);
    lblPartial->setContentsMargins(4, 2, 4, 2);
    lblPartial->setVisible(partial);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lblPartial);
    layout->addWidget(txtViewFile);
    // A dialog with a parent opens centred over it; QDialog closes on Esc by itself.
    resize(600, 400);
}

} // namespace console
