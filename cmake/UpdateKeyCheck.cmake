# quorvel_check_update_key(<key>)
# Stops the configure when <key> is neither a usable update key nor a way of saying "no update checks": a
# usable key is the Base64 of 32 bytes (44 characters, the last "=", read as strictly as the program reads
# it); the placeholder and an empty value build a copy that checks for no updates.
#
# Included by the project, or run on its own:
#   cmake -DQUORVEL_UPDATE_PUBLIC_KEY=<key> -P cmake/UpdateKeyCheck.cmake
set(QUORVEL_UPDATE_KEY_PLACEHOLDER "REPLACE-WITH-BASE64-ED25519-PUBKEY")

function(quorvel_check_update_key key)
  if(key STREQUAL "" OR key STREQUAL QUORVEL_UPDATE_KEY_PLACEHOLDER)
    return()
  endif()
  # 32 bytes are 42 full characters, one whose two low bits are zero (they fall past the last byte), and "=".
  string(LENGTH "${key}" length)
  if(length EQUAL 44 AND key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    return()
  endif()
  message(FATAL_ERROR
    "QUORVEL_UPDATE_PUBLIC_KEY is not a key: \"${key}\". A key is the Base64 of the update feed's 32-byte "
    "Ed25519 public key: 44 characters of A-Z, a-z, 0-9, + and /, the last one \"=\", such as the output of "
    "`openssl pkey -in feed-key.pem -pubout -outform DER | tail -c 32 | base64`. For a build that checks for "
    "no updates, configure again with -UQUORVEL_UPDATE_PUBLIC_KEY.")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quorvel_check_update_key("${QUORVEL_UPDATE_PUBLIC_KEY}")
endif()
