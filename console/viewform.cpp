#include "console/viewform.h"

#include "platform/desktop.h"
#include "ui_viewform.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace console {

ViewForm::ViewForm(const QString &fileName, const QByteArray &text, bool partial, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::ViewForm>()) {
    ui->setupUi(this);
    setWindowTitle(windowTitle() + fileName);
    ui->txtViewFile->setFont(platform::fixedFont());
    QPalette colours = ui->txtViewFile->palette();
    colours.setColor(QPalette::Text, QColor(0x00, 0x00, 0xFF));
    colours.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    ui->txtViewFile->setPalette(colours);
    const qsizetype zero = text.indexOf('\0');
    const QByteArray shown = zero < 0 ? text : text.left(zero);
    ui->txtViewFile->setPlainText(QString::fromLatin1(shown));
    ui->lblPartial->setText(
        QStringLiteral("Only the first %1 bytes of %2 are shown: the file is larger than the view.")
            .arg(shown.size())
            .arg(fileName));
    ui->lblPartial->setContentsMargins(4, 2, 4, 2);
    ui->lblPartial->setVisible(partial);
    // A dialog with a parent opens centred over it; QDialog closes on Esc by itself.
}

ViewForm::~ViewForm() = default;

} // namespace console
