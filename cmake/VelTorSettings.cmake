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

foreach(key CONTENT_KEY GENERAL_KEY CONFIG_KEY)
  string(LENGTH "${VELTOR_${key}}" _len)
  if(NOT _len EQUAL 16)
    message(FATAL_ERROR "VELTOR_${key} must be 16 bytes")
  endif()
endforeach()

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
