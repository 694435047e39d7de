/*
 * Makes and checks stored passwords with libsodium, which is initialised once, on first need; a
 * failure there or while hashing is thrown as StoreError.
 */
#include "login/passwordhash.h"

#include "store/storeerror.h"

#include <sodium.h>

namespace cylidex {

namespace {
void ensureSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw StoreError(QStringLiteral("The password library could not be initialised"));
}
} // namespace

QString hashPassword(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw StoreError(QStringLiteral("Out of memory while making the password's one-way form"));
    return QString::fromLatin1(out);
}

bool passwordMatches(const QVariant &stored, const QString &entry)
{
    if (!stored.isValid() || stored.isNull())
        return false;
    const QString value = stored.toString();
    if (value.size() <= 9)
        return value == entry;
    ensureSodium();
    const QByteArray hash = value.toLatin1();
    // A hash string is plain ASCII, where both encodings give the same bytes; é is one byte in
    // Latin-1 and two in UTF-8, so such a value is refused. The size limit leaves room for the
    // closing zero byte.
    if (value.toLatin1() != value.toUtf8() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = entry.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
}

} // namespace cylidex
