# Settings of the implementation. They live only here (as cache variables) and in the one
# header generated from them; both deliverables include that header.

set(VELTOR_CONTENT_KEY          "yTB4KJm9rBeNBOL2" CACHE STRING "Stored text of the content key (16 bytes)")
set(VELTOR_GENERAL_KEY          "NWTYxDzxwQ7qzdRR" CACHE STRING "Stored text of the general key (16 bytes)")
set(VELTOR_CONFIG_KEY           "rOB6BKGPbuHBxDvQ" CACHE STRING "Stored text of the configuration key (16 bytes)")
set(VELTOR_ZIP_PASSWORD_WORD    "OVQpXSbCNwz" CACHE STRING "Fixed word of zip package passwords")
set(VELTOR_OFFLINE_BASE_WORD    "idfrbuflqocbnmkcouub" CACHE STRING "Fixed word of offline base-library archives")
set(VELTOR_OFFLINE_APPLET_WORD  "thtjmofvqoh" CACHE STRING "Fixed word of offline applet archives")
set(VELTOR_DATABASE_PASSWORD    "Kd#Wr%Ty{aQ!+sLx" CACHE STRING "Password of the runtime database")
set(VELTOR_SCRIPTS_PACKAGE_PASSWORD "a3f9c1e07b5d2864c0e9f7a1b3d5c728" CACHE STRING "Password of the built-in scripts package")
set(VELTOR_FEEDBACK_API_KEY     "5e0c2a9f7b1d4e38a6c2f0b9d7e1a3c5b8f2d4e6a0c9b7d1e3f5a2c4b6d8e0f1" CACHE STRING "Client key of the feedback and netdisk signatures (64 hex digits)")
set(VELTOR_PERFORMANCE_REPORT_URL "https://performance.platform.invalid" CACHE STRING "Scheme and host of the device-report endpoint")
set(VELTOR_TRANSFER_TIMEOUT_MS   "60000" CACHE STRING "Milliseconds a request to the platform server may go without moving a byte before it fails")

# Limits of the archives an applet unpacks through its file API ("readZipEntry", "unzip"): the
# uncompressed bytes of one archive and its number of entries.
set(VELTOR_APPLET_ZIP_MAX_BYTES   "1073741824" CACHE STRING "Largest uncompressed size of an archive an applet unpacks")
set(VELTOR_APPLET_ZIP_MAX_ENTRIES "10000" CACHE STRING "Most entries of an archive an applet unpacks")
# The largest package (base library or applet) the runtime stores: what a download may bring
# and what a packed package may expand to.
set(VELTOR_PACKAGE_MAX_BYTES      "536870912" CACHE STRING "Largest package the runtime downloads or unpacks")
# The largest answer of the platform server read into memory (its JSON replies).
set(VELTOR_REPLY_MAX_BYTES        "4194304" CACHE STRING "Largest JSON reply of the platform server")
foreach(key APPLET_ZIP_MAX_BYTES APPLET_ZIP_MAX_ENTRIES PACKAGE_MAX_BYTES REPLY_MAX_BYTES)
  if(NOT VELTOR_${key} MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "VELTOR_${key} must be a positive whole number")
  endif()
endforeach()

foreach(key CONTENT_KEY GENERAL_KEY CONFIG_KEY)
  string(LENGTH "${VELTOR_${key}}" _len)
  if(NOT _len EQUAL 16)
    message(FATAL_ERROR "VELTOR_${key} must be 16 bytes")
  endif()
endforeach()

if(NOT VELTOR_TRANSFER_TIMEOUT_MS MATCHES "^[1-9][0-9]*$" OR VELTOR_TRANSFER_TIMEOUT_MS GREATER 2147483647)
  message(FATAL_ERROR "VELTOR_TRANSFER_TIMEOUT_MS must be a positive number of milliseconds")
endif()

# Values become C string literals: escape what a literal cannot hold as is.
function(_veltor_c_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(name CONTENT_KEY GENERAL_KEY CONFIG_KEY ZIP_PASSWORD_WORD OFFLINE_BASE_WORD
             OFFLINE_APPLET_WORD DATABASE_PASSWORD SCRIPTS_PACKAGE_PASSWORD FEEDBACK_API_KEY PERFORMANCE_REPORT_URL)
  _veltor_c_literal(VELTOR_LIT_${name} "${VELTOR_${name}}")
endforeach()

set(VELTOR_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/veltor_settings.h.in
               ${VELTOR_GENERATED_DIR}/veltor/veltor_settings.h @ONLY)

add_library(veltor_settings INTERFACE)
target_include_directories(veltor_settings INTERFACE ${VELTOR_GENERATED_DIR})

# The sample container and the sample applets. The container's credentials are built in
# here (never printed); the default server is the fake platform server at a fixed loopback
# address, and the ids are those the fixtures' publish manifests publish. Ids are 24
# lower-case hexadecimal digits, one of them 18 characters.
set(VELTOR_SAMPLE_APP_KEY    "Rk8Wq3NvTz5HcXp1JmYs7DgLb2EoUa9FiKt4Ve6Ph0Q/" CACHE STRING "App key of the sample container's stores")
set(VELTOR_SAMPLE_APP_SECRET "c91e4af7d25b08e3" CACHE STRING "Secret of the sample container's stores")
set(VELTOR_SAMPLE_SERVER     "http://127.0.0.1:38217" CACHE STRING "Default platform server of the sample container (the fake server's fixed loopback address)")
set(VELTOR_SAMPLE_ID_ONE_PAGE      "5d0e9a3c7f21b84e6a9c1d07" CACHE STRING "App id of the one-page sample")
set(VELTOR_SAMPLE_ID_TABBED        "5d0e9a3c7f21b84e6a9c1d08" CACHE STRING "App id of the tabbed sample (the container's terminal mode starts it)")
set(VELTOR_SAMPLE_ID_TABBED_LAZY   "5d0e9a3c7f21b84e6a9c1d09" CACHE STRING "App id of the tabbed sample's lazily loading variant")
set(VELTOR_SAMPLE_ID_FRAMESET      "5d0e9a3c7f21b84e6a9c1d0a" CACHE STRING "App id of the frameset sample")
set(VELTOR_SAMPLE_ID_WEB_PAGE      "8b4f27e1c96d03a5f2" CACHE STRING "App id of the web-page sample (18 characters)")
set(VELTOR_SAMPLE_ID_ONE_PAGE_COPY "5d0e9a3c7f21b84e6a9c1d0b" CACHE STRING "App id of a second copy of the one-page sample")
set(VELTOR_SAMPLE_ID_UNPUBLISHED   "5d0e9a3c7f21b84e6a9c1d0c" CACHE STRING "App id that no manifest publishes")

if(NOT VELTOR_SAMPLE_SERVER MATCHES "^http://127\\.0\\.0\\.1:([0-9]+)$")
  message(FATAL_ERROR "VELTOR_SAMPLE_SERVER must be http://127.0.0.1:<port>")
endif()
set(VELTOR_SAMPLE_SERVER_PORT ${CMAKE_MATCH_1})
foreach(name ONE_PAGE TABBED TABBED_LAZY FRAMESET WEB_PAGE ONE_PAGE_COPY UNPUBLISHED)
  if(NOT VELTOR_SAMPLE_ID_${name} MATCHES "^[0-9a-z]+$")
    message(FATAL_ERROR "VELTOR_SAMPLE_ID_${name} must be lower-case letters and digits")
  endif()
  string(LENGTH "${VELTOR_SAMPLE_ID_${name}}" _len)
  if(_len LESS 16)
    message(FATAL_ERROR "VELTOR_SAMPLE_ID_${name} must hold at least 16 characters")
  endif()
endforeach()
