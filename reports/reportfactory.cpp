#include "reports/reportfactory.h"

#include "reports/bookreport.h"
#include "reports/conreport.h"
#include "reports/engine/dataenvironment.h"
#include "reports/delreport.h"
#include "reports/invoice.h"
#include "reports/engine/previewwindow.h"
#include "reports/reportwindows.h"
#include "store/storeerror.h"

namespace cylidex {

QWidget *showReport(ReportId id, FormContext &context)
{
    if (id == ReportId::DataReport1)
        return showInvoice(context);
    ReportDefinition definition = id == ReportId::Conreport    ? conreportDefinition()
                                  : id == ReportId::Bookreport ? bookreportDefinition()
                                                               : delreportDefinition();
    const QString command = id == ReportId::Conreport    ? QStringLiteral("Consumer")
                            : id == ReportId::Bookreport ? QStringLiteral("Booking")
                                                         : QStringLiteral("Delivery");
    // Declared outside the try block because the rows must outlive the environment, which is gone
    // before the preview opens.
    std::shared_ptr<ReportCommand> rows;
    try {
        // A data environment of its own for every showing, so that each shows
        // the rows as they are then; its connection lives as long as the window.
        DataEnvironment environment(DataEnvironment::standardConnectionString(context.dataSource));
        environment.open();
        rows = environment.command(command);
    } catch (const StoreError &e) {
        context.fatal(e.text());
        return nullptr;
    }
    return showPreview(std::move(definition), std::move(rows), context);
}

} // namespace cylidex
