/*
 * Builds the form that belongs to a FormId and prepares its boxes for typing. createForm is the
 * way in: it has makeForm pick the class, applies the character limits and hands the form to the
 * caller, who owns it. Nothing is kept here, so two calls with the same id give two separate
 * forms.
 */
#include "app/formfactory.h"

#include "bookings/booking.h"
#include "bookings/pending.h"
#include "bookings/vbook.h"
#include "consumers/consumers.h"
#include "consumers/consumerv.h"
#include "daybook/daybook.h"
#include "deliveries/delivery.h"
#include "deliveries/deliveryv.h"
#include "editlog/editlog.h"
#include "find/findconsumer.h"
#include "reports/report.h"
#include "shell/characterlimit.h"
#include "login/login.h"
#include "login/password.h"
#include "stock/stock.h"
#include "stock/stockreceived.h"
#include "stock/vrate.h"

namespace cylidex {

namespace {

std::unique_ptr<Form> makeForm(FormId id, FormContext &context)
{
    // With no default case, a compiler that checks enum switches can point out a FormId that has
    // no form yet.
    switch (id) {
    case FormId::Login: return std::make_unique<Login>(context);
    case FormId::Password: return std::make_unique<Password>(context);
    case FormId::Consumers: return std::make_unique<Consumers>(context);
    case FormId::ConsumerV: return std::make_unique<ConsumerV>(context);
    case FormId::Booking: return std::make_unique<Booking>(context);
    case FormId::Vbook: return std::make_unique<Vbook>(context);
    case FormId::Delivery: return std::make_unique<Delivery>(context);
    case FormId::Deliveryv: return std::make_unique<Deliveryv>(context);
    case FormId::Stock: return std::make_unique<Stock>(context);
    case FormId::Vrate: return std::make_unique<Vrate>(context);
    case FormId::Report: return std::make_unique<Report>(context);
    case FormId::FindConsumer: return std::make_unique<FindConsumer>(context);
    case FormId::DayBook: return std::make_unique<DayBook>(context);
    case FormId::Pending: return std::make_unique<Pending>(context);
    case FormId::StockReceived: return std::make_unique<StockReceived>(context);
    case FormId::EditLog: return std::make_unique<EditLog>(context);
    }
    // Reached only by an id without a case above; createForm passes the null on to its caller.
    return nullptr;
}

} // namespace

std::unique_ptr<Form> createForm(FormId id, FormContext &context)
{
    // The limits can be applied only once the form exists.
    std::unique_ptr<Form> form = makeForm(id, context);
    // Every box with a length limit counts it in characters.
    if (form)
        limitTypingByCharacters(form.get());
    return form;
}

} // namespace cylidex
