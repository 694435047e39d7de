#include "shell/formkeys.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace cylidex::formkeys {

namespace {

// The control a widget of the focus chain stands for: the box of a date
// picker or a combo box stands for the picker or the combo box.
QWidget *controlOf(QWidget *w)
{
    if (QWidget *proxy = w->focusProxy(); proxy && proxy->isAncestorOf(w))
        return proxy;
    if (QWidget *parent = w->parentWidget(); parent && parent->focusProxy() == w)
        return parent;
    return w;
}

bool canTakeTabFocus(const QWidget *w, const QWidget *form)
{
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || !w->isEnabled() || !w->isVisibleTo(form))
        return false;
    const QWidget *proxy = w->focusProxy();
    return !proxy || proxy->isEnabled();
}

QHash<QString, QStringList> &designedOrders()
{
    static QHash<QString, QStringList> orders;
    return orders;
}

// What the rules keep for one form: its tab order as designed, and the
// filter that presses a focused push button on Enter.
class FormKeys : public QObject
{
public:
    explicit FormKeys(QWidget *form) : QObject(form)
    {
        setObjectName(QStringLiteral("formKeys"));
        QString name = QString::fromLatin1(form->metaObject()->className());
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        const auto designed = designedOrders().constFind(name);
        if (designed != designedOrders().constEnd()) {
            for (const QString &stop : *designed)
                if (auto *w = form->findChild<QWidget *>(stop))
                    order << w;
            return;
        }
        // A form without a designed order: its focus chain from the form on
        // (which may start anywhere in the ring once the form is built).
        for (QWidget *w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
            if (!form->isAncestorOf(w) || (w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
                continue;
            QWidget *control = controlOf(w);
            if (form->isAncestorOf(control) && !order.contains(control))
                order << control;
        }
    }

    QList<QPointer<QWidget>> order;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button)
            return false;
        // A held key presses once: its repeats are swallowed.
        if (!key->isAutoRepeat() && button->isEnabled() && button->isVisible())
            button->click();
        return true;
    }
};

FormKeys *keysOf(QWidget *form)
{
    return form ? form->findChild<FormKeys *>(QStringLiteral("formKeys"), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

void designTabOrder(const QString &form, const QStringList &stops)
{
    designedOrders().insert(form, stops);
}

void prepare(QWidget *form)
{
    if (!form || keysOf(form))
        return;
    auto *keys = new FormKeys(form);
    // Qt presses a focused button on Enter only in dialogs, and only one that
    // may become the default: here every button does, and none is a default.
    for (QPushButton *b : form->findChildren<QPushButton *>())
        b->installEventFilter(keys);
    for (QAbstractItemView *v : form->findChildren<QAbstractItemView *>())
        v->setTabKeyNavigation(false);
}

QWidget *firstTabStop(QWidget *form)
{
    if (!form)
        return nullptr;
    if (FormKeys *keys = keysOf(form)) {
        for (const QPointer<QWidget> &w : std::as_const(keys->order))
            if (w && canTakeTabFocus(w, form))
                return w;
        return nullptr;
    }
    for (QWidget *w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        QWidget *control = controlOf(w);
        if (form->isAncestorOf(control) && canTakeTabFocus(control, form))
            return control;
    }
    return nullptr;
}

void focus(QWidget *form, bool fresh)
{
    if (!form)
        return;
    QWidget *target = nullptr;
    if (!fresh) {
        QWidget *last = form->focusWidget();
        if (last && form->isAncestorOf(last) && last->isEnabled() && last->isVisibleTo(form))
            target = last;
    }
    if (!target)
        target = firstTabStop(form);
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

} // namespace cylidex::formkeys
