#include "shell/qtinteraction.h"

#include "shell/appinfo.h"

#include <QInputDialog>
#include <QMessageBox>

namespace cylidex {

void QtInteraction::message(const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::NoIcon, title.isEmpty() ? appinfo::title() : title, text, QMessageBox::Ok, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString QtInteraction::prompt(const QString &message, const QString &title)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(title.isEmpty() ? appinfo::title() : title);
    dialog.setLabelText(message);
    dialog.setTextValue(QString());
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

} // namespace cylidex
