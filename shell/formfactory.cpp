/*
 * Maps a form id to a newly made form, compiling in only the forms whose headers are found. Each
 * optional header that exists is included and sets a macro, and that macro enables the matching
 * case in createForm. Login and Password are included unconditionally, so they must be present for
 * this to compile.
 */
#include "shell/formfactory.h"

#include "shell/login.h"
#include "shell/password.h"

#if __has_include("consumers/consumers.h")
#include "consumers/consumers.h"
// Set only together with the include above, so the case below never names a class that was not
// declared. A further optional form needs both parts: this block and a guarded case.
#define CYLIDEX_HAS_CONSUMERS 1
#endif
#if __has_include("consumers/consumerv.h")
#include "consumers/consumerv.h"
#define CYLIDEX_HAS_CONSUMERV 1
#endif
#if __has_include("bookings/booking.h")
#include "bookings/booking.h"
#define CYLIDEX_HAS_BOOKING 1
#endif
#if __has_include("bookings/vbook.h")
#include "bookings/vbook.h"
#define CYLIDEX_HAS_VBOOK 1
#endif
#if __has_include("deliveries/delivery.h")
#include "deliveries/delivery.h"
#define CYLIDEX_HAS_DELIVERY 1
#endif
#if __has_include("deliveries/deliveryv.h")
#include "deliveries/deliveryv.h"
#define CYLIDEX_HAS_DELIVERYV 1
#endif
#if __has_include("stock/stock.h")
#include "stock/stock.h"
#define CYLIDEX_HAS_STOCK 1
#endif
#if __has_include("stock/vrate.h")
#include "stock/vrate.h"
#define CYLIDEX_HAS_VRATE 1
#endif
#if __has_include("reports/report.h")
#include "reports/report.h"
#define CYLIDEX_HAS_REPORT 1
#endif

namespace cylidex {

std::unique_ptr<Form> createForm(FormId id, FormContext &context)
{
    switch (id) {
    case FormId::Login: return std::make_unique<Login>(context);
    case FormId::Password: return std::make_unique<Password>(context);
#ifdef CYLIDEX_HAS_CONSUMERS
    case FormId::Consumers: return std::make_unique<Consumers>(context);
#endif
#ifdef CYLIDEX_HAS_CONSUMERV
    case FormId::ConsumerV: return std::make_unique<ConsumerV>(context);
#endif
#ifdef CYLIDEX_HAS_BOOKING
    case FormId::Booking: return std::make_unique<Booking>(context);
#endif
#ifdef CYLIDEX_HAS_VBOOK
    case FormId::Vbook: return std::make_unique<Vbook>(context);
#endif
#ifdef CYLIDEX_HAS_DELIVERY
    case FormId::Delivery: return std::make_unique<Delivery>(context);
#endif
#ifdef CYLIDEX_HAS_DELIVERYV
    case FormId::Deliveryv: return std::make_unique<Deliveryv>(context);
#endif
#ifdef CYLIDEX_HAS_STOCK
    case FormId::Stock: return std::make_unique<Stock>(context);
#endif
#ifdef CYLIDEX_HAS_VRATE
    case FormId::Vrate: return std::make_unique<Vrate>(context);
#endif
#ifdef CYLIDEX_HAS_REPORT
    case FormId::Report: return std::make_unique<Report>(context);
#endif
    // Reached by ids whose case was left out and by FindConsumer, which has no case here, so
    // callers must check for nullptr.
    default: return nullptr;
    }
}

} // namespace cylidex
