#pragma once

#include "stock/singlerowform.h"

#include <memory>

namespace Ui {
class Stock;
}

namespace cylidex {

// Shows and sets the counts of filled domestic and commercial cylinders held in
// the one row of the stock table.
class Stock : public SingleRowForm
{
    Q_OBJECT
public:
    explicit Stock(FormContext &context, QWidget *parent = nullptr);
    ~Stock() override;

    FormId id() const override { return FormId::Stock; }

private:
    std::unique_ptr<Ui::Stock> m_ui;
};

} // namespace cylidex
