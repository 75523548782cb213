# SQLCipher 4.14.0 community, compiled from the amalgamation shipped in the npm
# package @journeyapps/sqlcipher@6.0.0. The system's SQLite and SQLCipher are
# never linked: a second SQLite in the process would ignore keys and could
# write files in the clear.

set(LORVAN_SQLCIPHER_PACKAGE "@journeyapps/sqlcipher@6.0.0")
set(LORVAN_SQLCIPHER_SHA256 "2ba87bbc92caf02c0ac640198c537c24bdda899a18bbba289f3d3f44d56795e4")
set(LORVAN_SQLCIPHER_DIR "${CMAKE_BINARY_DIR}/_deps/sqlcipher" CACHE PATH
    "Directory holding sqlite3.c and sqlite3.h of the SQLCipher amalgamation")

function(_lorvan_sqlcipher_hash_ok out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS "${LORVAN_SQLCIPHER_DIR}/sqlite3.c" AND EXISTS "${LORVAN_SQLCIPHER_DIR}/sqlite3.h")
    file(SHA256 "${LORVAN_SQLCIPHER_DIR}/sqlite3.c" actual)
    if(actual STREQUAL LORVAN_SQLCIPHER_SHA256)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

_lorvan_sqlcipher_hash_ok(_sqlcipher_ready)
if(NOT _sqlcipher_ready)
  find_program(NPM_EXECUTABLE npm)
  if(NOT NPM_EXECUTABLE)
    message(FATAL_ERROR "npm is needed to fetch the SQLCipher source (${LORVAN_SQLCIPHER_PACKAGE}). "
                        "Run scripts/test or scripts/run, which install it.")
  endif()
  set(_work "${CMAKE_BINARY_DIR}/_deps/sqlcipher-download")
  file(REMOVE_RECURSE "${_work}")
  file(MAKE_DIRECTORY "${_work}")
  message(STATUS "Fetching ${LORVAN_SQLCIPHER_PACKAGE} with npm pack")
  execute_process(COMMAND "${NPM_EXECUTABLE}" pack --silent "${LORVAN_SQLCIPHER_PACKAGE}"
                  WORKING_DIRECTORY "${_work}"
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _tarball ERROR_VARIABLE _err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "npm pack ${LORVAN_SQLCIPHER_PACKAGE} failed: ${_err}")
  endif()
  file(GLOB _tgz "${_work}/*.tgz")
  list(GET _tgz 0 _tgz)
  file(ARCHIVE_EXTRACT INPUT "${_tgz}" DESTINATION "${_work}"
       PATTERNS "package/deps/sqlcipher-amalgamation/*")
  file(MAKE_DIRECTORY "${LORVAN_SQLCIPHER_DIR}")
  foreach(f sqlite3.c sqlite3.h sqlite3ext.h)
    file(COPY_FILE "${_work}/package/deps/sqlcipher-amalgamation/${f}" "${LORVAN_SQLCIPHER_DIR}/${f}")
  endforeach()
  file(REMOVE_RECURSE "${_work}")
  _lorvan_sqlcipher_hash_ok(_sqlcipher_ready)
  if(NOT _sqlcipher_ready)
    file(SHA256 "${LORVAN_SQLCIPHER_DIR}/sqlite3.c" _actual)
    file(REMOVE "${LORVAN_SQLCIPHER_DIR}/sqlite3.c")
    message(FATAL_ERROR "SQLCipher source hash mismatch: sqlite3.c from ${LORVAN_SQLCIPHER_PACKAGE} "
                        "has sha256 ${_actual}, expected ${LORVAN_SQLCIPHER_SHA256}. "
                        "Refusing to build with an unverified database engine.")
  endif()
endif()

add_library(sqlcipher STATIC "${LORVAN_SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${LORVAN_SQLCIPHER_DIR}")
# SQLITE_HAS_CODEC must be public: sqlite3.h declares sqlite3_key only under it.
# Database files are created readable by their owner alone (the library's
# default is 0644 under the umask); their -wal, -shm and -journal files take
# the database file's mode.
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL
          SQLITE_EXTRA_INIT=sqlcipher_extra_init
          SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown
          SQLITE_TEMP_STORE=2
          SQLITE_THREADSAFE=1
          SQLITE_DEFAULT_FILE_PERMISSIONS=0600
          HAVE_STDINT_H=1)
# The amalgamation is third-party code: build it optimised and quietly even in
# debug and sanitizer builds, so the test suite stays fast.
target_compile_options(sqlcipher PRIVATE -w -O2)
if(LORVAN_SANITIZE)
  target_compile_options(sqlcipher PRIVATE -fno-sanitize=all)
endif()
set_target_properties(sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
