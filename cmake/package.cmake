# The Debian package for counter PCs: the program, the set-up tool, the
# desktop entry and the icon, with what they need at run time declared, so
# that `apt install ./cylidex_VERSION_amd64.deb` on a fresh Debian 12 brings
# in the Qt libraries, the QODBC plugin, unixODBC, both ODBC drivers and
# libsodium. Built by scripts/package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cylidex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Office program of an LPG cylinder agency")
set(CPACK_PACKAGE_DESCRIPTION "Consumers, refill bookings, deliveries with invoices, stock, rates and list reports, on an embedded SQLite file or a PostgreSQL server through the ODBC data source named gas.")
set(CPACK_PACKAGE_CONTACT "Cylidex maintainers <maintainers@cylidex.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1, libqt6core6 (>= 6.4.2), libqt6gui6 (>= 6.4.2), libqt6widgets6 (>= 6.4.2), libqt6sql6 (>= 6.4.2), libqt6printsupport6 (>= 6.4.2), libqt6sql6-odbc (>= 6.4.2), qt6-qpa-plugins, libodbc2, unixodbc, odbcinst, libsqliteodbc, odbc-postgresql, libsodium23, fonts-liberation2")
include(CPack)
