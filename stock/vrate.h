#pragma once

#include "stock/singlerowform.h"

#include <memory>

namespace Ui {
class Vrate;
}

namespace cylidex {

// Shows and sets the unit rate of a domestic and of a commercial cylinder held
// in the one row of the rate table.
class Vrate : public SingleRowForm
{
    Q_OBJECT
public:
    explicit Vrate(FormContext &context, QWidget *parent = nullptr);
    ~Vrate() override;

    FormId id() const override { return FormId::Vrate; }

private:
    std::unique_ptr<Ui::Vrate> m_ui;
};

} // namespace cylidex
