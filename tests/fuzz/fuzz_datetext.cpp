// Fuzzes the fixed date text of the lastbook column: any text is read without
// harm, and every date written reads back as itself.
#include "store/values.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDate parsed = cylidex::parseDateText(text);
    if (parsed.isValid() && cylidex::parseDateText(cylidex::dateText(parsed)) != parsed)
        std::abort();
    if (size >= 4) {
        qint32 day;
        std::memcpy(&day, data, sizeof day);
        // Any day from year 1 to 9999.
        const QDate d = QDate(1, 1, 1).addDays(qint64(quint32(day) % 3652059u));
        if (cylidex::parseDateText(cylidex::dateText(d)) != d)
            std::abort();
    }
    return 0;
}
