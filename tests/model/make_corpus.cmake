# Makes the test corpus: each *.plist of SRC signed with openssl cms into DST under its name without
# ".plist", every other file copied as it is. Run as: cmake -DSRC=... -DDST=... -P make_corpus.cmake
file(REMOVE_RECURSE "${DST}")
file(MAKE_DIRECTORY "${DST}")
set(key "${DST}.signer.key")
set(cert "${DST}.signer.pem")
execute_process(COMMAND openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
                        -subj "/CN=Corpus Signing" -days 30 -keyout "${key}" -out "${cert}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "openssl req failed")
endif()
file(GLOB_RECURSE items RELATIVE "${SRC}" "${SRC}/*")
foreach(item IN LISTS items)
  get_filename_component(dir "${DST}/${item}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  if(item MATCHES "\\.plist$")
    string(REGEX REPLACE "\\.plist$" "" out "${item}")
    execute_process(COMMAND openssl cms -sign -binary -nodetach -md sha256 -outform DER
                            -in "${SRC}/${item}" -signer "${cert}" -inkey "${key}" -out "${DST}/${out}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "openssl cms failed for ${item}")
    endif()
  else()
    file(COPY "${SRC}/${item}" DESTINATION "${dir}")
  endif()
endforeach()
file(REMOVE "${key}" "${cert}")
